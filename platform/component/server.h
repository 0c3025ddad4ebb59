#pragma once
// What an in-process server library exports: its class list and a creator by class id.

#include "platform/component/classid.h"
#include "platform/component/object.h"

namespace component {

// One class served by a library.
struct ClassInfo {
    const char* classId;      // braced text form
    const char* interfaceId;  // the default interface
    const char* typeLibraryId;
    const char* name;  // e.g. "nodesmith.CDomFunctions"
};

// Entry point names the loader looks up with dlsym.
inline constexpr const char* kClassListSymbol = "domkit_component_classes";
inline constexpr const char* kCreateSymbol = "domkit_component_create";

using ClassListFn = int (*)(const ClassInfo** classes);
// Returns a new instance (owned by the caller) or null for an id the library does not serve.
using CreateFn = Object* (*)(const char* classId);

}  // namespace component

// A server library defines its class table and creator with these two exported functions:
//   DOMKIT_SERVER_EXPORT int domkit_component_classes(const component::ClassInfo** out);
//   DOMKIT_SERVER_EXPORT component::Object* domkit_component_create(const char* classId);
#define DOMKIT_SERVER_EXPORT extern "C" __attribute__((visibility("default")))
