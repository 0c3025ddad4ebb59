#pragma once
// The late-bound interface through which scripts reach host objects.
//
// A script's member access `obj.Name args` becomes memberId("name") once per call site and
// object type, then invoke(id, kind, args). Names reach memberId in lower case, because the
// language's names are case-insensitive; the empty name is the object's default member
// (`list(0)` calls the default member of list with 0).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/value.h"

namespace script {

// How a member is used: read (with or without arguments), assigned (`obj.p = v`),
// assigned with Set (`Set obj.p = o`), or called as a statement.
enum class Invoke : std::uint8_t { Get, Put, PutRef, Method };

// A host object. Errors raised by members are component::Error (or ScriptError); the
// engine reports them with their number and description at the script's line.
class Dispatch : public std::enable_shared_from_this<Dispatch> {
public:
    virtual ~Dispatch() = default;
    // The name TypeName() reports.
    virtual std::string typeName() const = 0;
    // The member's id, or -1 when the object has no member of that (lower-case) name. Call
    // sites cache ids per dynamic type: an id must mean the same member on every object of
    // one type.
    virtual int memberId(std::string_view lowerName) const = 0;
    // Calls the member. For Put and PutRef the assigned value is the last argument. A member
    // that takes no arguments raises 450 when given some; the engine then reads it and
    // passes the arguments to the default member of what it returned (`node.childNodes(0)`).
    virtual Value invoke(int memberId, Invoke kind, std::span<Value> args) = 0;
    // The items For Each walks; the default raises 451 (Object not a collection).
    virtual std::vector<Value> items();
    // Two objects are the same for `Is` when their identities are equal (wrappers of one
    // host thing return that thing's address).
    virtual const void* identity() const { return this; }
};

// Raises error 450 (Wrong number of arguments) unless min <= args.size() <= max.
void checkArgCount(std::span<Value> args, std::size_t min, std::size_t max);

}  // namespace script
