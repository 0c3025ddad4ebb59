#pragma once
// The base of every interface served through the component runtime.

namespace component {

// Every interface derives from Object, so that the runtime can hold and release any instance.
class Object {
public:
    virtual ~Object() = default;
};

}  // namespace component
