// The server library's entry points: its one class, Convert.
#include "docforge/converter.h"
#include "platform/component/server.h"

namespace {
const component::ClassInfo kClasses[] = {
    {docforge::kConvertClassId, docforge::kConvertInterfaceId, docforge::kConvertTypeLibraryId, docforge::kConvertName},
};
}  // namespace

DOMKIT_SERVER_EXPORT int domkit_component_classes(const component::ClassInfo** out) {
    *out = kClasses;
    // Must match the number of entries in kClasses, since the caller gets a bare pointer.
    return 1;
}

DOMKIT_SERVER_EXPORT component::Object* domkit_component_create(const char* classId) {
    // Ids are compared in parsed form, not as text; a null classId is parsed as empty text.
    if (component::ClassId::parse(classId ? classId : "") != component::ClassId::parse(docforge::kConvertClassId))
        return nullptr;
    return new docforge::Convert;
}
