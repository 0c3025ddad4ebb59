#pragma once
// Creating classes by identity: the registry file and the loader of server libraries.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/component/classid.h"
#include "platform/component/error.h"
#include "platform/component/object.h"

namespace component {

// One line of the registry: a class and the library that serves it.
struct Registration {
    ClassId classId;
    std::string library;
    std::string name;
};

// The plain-text registry file: one "CLASSID<TAB>LIBRARY<TAB>NAME" line per class.
class Registry {
public:
    // The file in use: $DOMKIT_COMPONENTS, else components.reg beside the runtime's library.
    static std::string defaultPath();
    // Reads a registry; a missing file is an empty registry. Lines it cannot read (no valid
    // class id, no library) are kept as they are, to be written back unchanged. A registry
    // that is not a regular file (a folder, a FIFO, a device), or is larger than kMaxBytes,
    // or cannot be opened, is an Error.
    static Registry read(const std::string& path);
    static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

    void add(Registration entry);  // replaces an entry of the same class
    const Registration* find(const ClassId& id) const;
    const std::vector<Registration>& entries() const { return entries_; }
    // The lines that read could not use, with their line numbers from 1.
    struct UnreadLine {
        int number;
        std::string text;
    };
    const std::vector<UnreadLine>& unreadLines() const { return unread_; }
    // Writes atomically (temporary file and rename); unread lines follow the entries. A
    // registry that is a symbolic link is written through it, and keeps its mode.
    void write(const std::string& path) const;

private:
    std::vector<Registration> entries_;
    std::unordered_map<ClassId, std::size_t> index_;  // position of each class in entries_
    std::vector<UnreadLine> unread_;
};

// Registers every class that a server library lists, in the registry at registryPath.
std::vector<Registration> registerServer(const std::string& libraryPath, const std::string& registryPath);

// Creates an instance of a registered class; throws Error when the class is unknown,
// its library cannot be loaded or lacks the entry points, or it refuses the id.
std::shared_ptr<Object> createObject(const ClassId& classId);

// Creates a class by identity and returns its interface I; throws Error when it lacks I.
template <class I>
std::shared_ptr<I> create(const ClassId& classId) {
    std::shared_ptr<Object> object = createObject(classId);
    auto typed = std::dynamic_pointer_cast<I>(object);
    if (!typed)
        throw Error(430, "Class " + classId.toString() + " does not support the interface " + typeid(I).name(),
                    "component");
    return typed;
}

template <class I>
std::shared_ptr<I> create(const std::string& classId) {
    return create<I>(ClassId::fromString(classId));
}

}  // namespace component
