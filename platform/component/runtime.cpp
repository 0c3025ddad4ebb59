#include "platform/component/runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/component/server.h"
#include "platform/owners/fd.h"

namespace component {
namespace {

constexpr const char* kSource = "component";

std::string libraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) && info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).parent_path().string();
    return std::filesystem::current_path().string();
}

// A loaded server library; libraries stay loaded for the life of the process, since
// objects they made may outlive any one caller.
struct Server {
    void* handle = nullptr;
    ClassListFn classes = nullptr;
    CreateFn create = nullptr;
};

Server loadServer(const std::string& path) {
    static std::mutex mutex;
    static std::unordered_map<std::string, Server> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    Server server;
    server.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!server.handle) {
        const char* why = dlerror();
        throw Error(429, "Cannot load the server library " + path + (why ? std::string(": ") + why : ""), kSource);
    }
    server.classes = reinterpret_cast<ClassListFn>(dlsym(server.handle, kClassListSymbol));
    server.create = reinterpret_cast<CreateFn>(dlsym(server.handle, kCreateSymbol));
    if (!server.classes || !server.create)
        throw Error(453,
                    "The server library " + path + " lacks the entry point " +
                        (server.classes ? kCreateSymbol : kClassListSymbol),
                    kSource);
    loaded.emplace(path, server);
    return server;
}

// How a registry names a library: relative to the registry's folder when the library lies in
// or below it, else as given.
std::string storedPath(const std::string& library, const std::filesystem::path& folder) {
    const std::filesystem::path absolute = std::filesystem::absolute(library).lexically_normal();
    const std::filesystem::path relative = absolute.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") return library;
    return relative.string();
}

}  // namespace

std::string Registry::defaultPath() {
    if (const char* env = std::getenv("DOMKIT_COMPONENTS"); env && *env) return env;
    // Installed, this library stands in the system's library folder and the servers with
    // their registry in its domkit/ folder; in a build tree all stand side by side.
    const std::string folder = libraryDirectory();
    std::error_code error;
    if (std::filesystem::is_directory(folder + "/domkit", error)) return folder + "/domkit/components.reg";
    return folder + "/components.reg";
}

// A library named relative to the registry lies in or below the registry's folder, so a
// registry and its servers can be moved together (an installed tree, a copied build).
Registry Registry::read(const std::string& path) {
    Registry registry;
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string id, library, name;
        std::optional<ClassId> classId;
        if (std::getline(fields, id, '\t') && std::getline(fields, library, '\t') && !library.empty())
            classId = ClassId::parse(id);
        if (!classId) {
            // Perhaps written by a later version, perhaps damaged: never dropped unseen.
            registry.unread_.push_back({number, line});
            continue;
        }
        std::getline(fields, name);
        if (std::filesystem::path(library).is_relative()) library = (folder / library).lexically_normal().string();
        registry.add({*classId, library, name});
    }
    return registry;
}

void Registry::add(Registration entry) {
    for (auto& existing : entries_)
        if (existing.classId == entry.classId) {
            existing = std::move(entry);
            return;
        }
    entries_.push_back(std::move(entry));
}

const Registration* Registry::find(const ClassId& id) const {
    for (const auto& entry : entries_)
        if (entry.classId == id) return &entry;
    return nullptr;
}

void Registry::write(const std::string& path) const {
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path().lexically_normal();
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "# domkit component registry: class id, library (relative to this file when beside or below it), name\n";
        for (const auto& entry : entries_)
            out << entry.classId.toString() << '\t' << storedPath(entry.library, folder) << '\t' << entry.name << '\n';
        for (const auto& unread : unread_) out << unread.text << '\n';
        if (!out.flush()) throw Error(75, "Cannot write the registry " + path, kSource);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Error(75, "Cannot write the registry " + path, kSource);
    }
}

std::vector<Registration> registerServer(const std::string& libraryPath, const std::string& registryPath) {
    const std::string library = std::filesystem::absolute(libraryPath).lexically_normal().string();
    Server server = loadServer(library);
    const ClassInfo* classes = nullptr;
    int count = server.classes(&classes);

    // Several builds may register at once: hold a lock on a file beside the registry.
    std::filesystem::path dir = std::filesystem::path(registryPath).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir);
    const owners::UniqueFd lock(::open((registryPath + ".lock").c_str(), O_CREAT | O_RDWR, 0644));
    if (lock) ::flock(lock.get(), LOCK_EX);
    std::vector<Registration> added;
    Registry registry = Registry::read(registryPath);
    for (int i = 0; i < count; ++i) {
        Registration entry{ClassId::fromString(classes[i].classId), library, classes[i].name ? classes[i].name : ""};
        registry.add(entry);
        added.push_back(entry);
    }
    registry.write(registryPath);
    return added;
}

std::shared_ptr<Object> createObject(const ClassId& classId) {
    const std::string path = Registry::defaultPath();
    Registry registry = Registry::read(path);
    const Registration* entry = registry.find(classId);
    if (!entry) throw Error(429, "Class not registered: " + classId.toString() + " (registry " + path + ")", kSource);
    Server server = loadServer(entry->library);
    Object* object = server.create(classId.toString().c_str());
    if (!object)
        throw Error(429, "The server library " + entry->library + " does not serve the class " + classId.toString(),
                    kSource);
    return std::shared_ptr<Object>(object);
}

}  // namespace component
