#pragma once
// The object-control calls that the component services make around each activation.

#include "platform/component/classid.h"
#include "platform/component/error.h"
#include "platform/component/object.h"

namespace component {

inline constexpr const char* kObjectControlInterfaceId = "{6D0F27C4-3B1A-4E5C-9F2D-8A41B7C3E901}";

// Implemented by poolable classes; the members stand in the services' order.
class ObjectControl : public virtual Object {
public:
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual VBool CanBePooled() = 0;
};

}  // namespace component
