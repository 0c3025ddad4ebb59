// The DimTest server: answers activation and deactivation by letting the calling thread
// handle its pending events once, and never agrees to be pooled.
#include "idlepool/dimtest.h"

#include "platform/component/server.h"
#include "platform/events/events.h"

namespace idlepool {
namespace {

class DimTest final : public _DimTest, public component::ObjectControl {
public:
    void Activate() override { events::processPending(); }
    void Deactivate() override { events::processPending(); }
    component::VBool CanBePooled() override { return component::VFalse; }
};

const component::ClassInfo kClasses[] = {
    {kDimTestClassId, kDimTestInterfaceId, kIdlepoolTypeLibraryId, "idlepool.DimTest"},
};

}  // namespace
}  // namespace idlepool

DOMKIT_SERVER_EXPORT int domkit_component_classes(const component::ClassInfo** out) {
    *out = idlepool::kClasses;
    return 1;
}

DOMKIT_SERVER_EXPORT component::Object* domkit_component_create(const char* classId) {
    if (component::ClassId::parse(classId) == component::ClassId::parse(idlepool::kDimTestClassId))
        return static_cast<idlepool::_DimTest*>(new idlepool::DimTest);
    return nullptr;
}
