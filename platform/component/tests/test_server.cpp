// A small server library for the runtime's tests: one class with an interface, one without.
#include <atomic>

#include "platform/component/server.h"
#include "platform/component/tests/greeter.h"

namespace {
// One count for all Greeter objects this library has made; atomic, so objects may come and go on
// several threads.
std::atomic<int> liveInstances{0};

class Greeter : public IGreeter {
public:
    Greeter() { ++liveInstances; }
    ~Greeter() override { --liveInstances; }
    std::string greet(const std::string& name) override { return "hello " + name; }
    int instances() override { return liveInstances; }
};

// Derives from Object alone, so a request for IGreeter on it has nothing to find.
class Silent : public component::Object {};

const component::ClassInfo kClasses[] = {
    {kGreeterClassId, "{11111111-2222-3333-4444-000000000001}", "{11111111-2222-3333-4444-000000000002}",
     "test.Greeter"},
    {kSilentClassId, "{11111111-2222-3333-4444-000000000003}", "{11111111-2222-3333-4444-000000000002}", "test.Silent"},
};
}  // namespace

DOMKIT_SERVER_EXPORT int domkit_component_classes(const component::ClassInfo** out) {
    *out = kClasses;
    // Must equal the number of rows in kClasses.
    return 2;
}

DOMKIT_SERVER_EXPORT component::Object* domkit_component_create(const char* classId) {
    // Comparing parsed ids ignores letter case and braces. Text that does not parse gives an empty
    // optional, which matches neither class and ends in null.
    auto id = component::ClassId::parse(classId);
    if (id == component::ClassId::parse(kGreeterClassId)) return new Greeter;
    if (id == component::ClassId::parse(kSilentClassId)) return new Silent;
    return nullptr;
}
