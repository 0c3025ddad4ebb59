#pragma once
// The interface of the test server: what a caller includes.
#include <string>

#include "platform/component/object.h"

inline constexpr const char* kGreeterClassId = "{11111111-2222-3333-4444-555555555555}";
inline constexpr const char* kSilentClassId = "{11111111-2222-3333-4444-666666666666}";

class IGreeter : public component::Object {
public:
    virtual std::string greet(const std::string& name) = 0;
    virtual int instances() = 0;
};
