// Serves the application-level object by its class identity.
#include "platform/component/server.h"
#include "platform/wordproc/model.h"

namespace {
const component::ClassInfo kClasses[] = {
    {wordproc::kGlobalClassId, "{7C3E9A51-2D4B-4E8F-A1C6-5B0D9E2F7A13}", "{7C3E9A52-2D4B-4E8F-A1C6-5B0D9E2F7A13}",
     "wordproc.Global"},
};
}  // namespace

DOMKIT_SERVER_EXPORT int domkit_component_classes(const component::ClassInfo** out) {
    *out = kClasses;
    // The count must match the entries in kClasses, since the caller receives just a bare pointer.
    return 1;
}

DOMKIT_SERVER_EXPORT component::Object* domkit_component_create(const char* classId) {
    auto id = component::ClassId::parse(classId);
    // Both sides are parsed, so identities are compared, not their spelling. Text that fails to
    // parse falls through to nullptr.
    if (id && id == component::ClassId::parse(wordproc::kGlobalClassId)) return new wordproc::Global;
    return nullptr;
}
