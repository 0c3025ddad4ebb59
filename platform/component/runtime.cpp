#include "platform/component/runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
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
    // The function's own address identifies the binary that contains this code. The name reported
    // for it may be relative, hence the absolute path; the current folder is the fallback.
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

// The mutex is held across the load, so two threads asking for the same path load it once. Only
// complete servers enter the table; after a failure the next call tries again.
Server loadServer(const std::string& path) {
    static std::mutex mutex;
    static std::unordered_map<std::string, Server> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    Server server;
    // RTLD_NOW makes an unresolved symbol fail here instead of in a later call. RTLD_LOCAL keeps a
    // server's symbols out of the lookup for other libraries, as all servers export the same two
    // entry point names.
    server.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!server.handle) {
        // Called once and kept, since dlerror clears its message when read.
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
    // With the registry in /opt/app, /opt/app/lib/x.so becomes lib/x.so, while /usr/lib/x.so would
    // become ../../usr/lib/x.so and is therefore stored as given. The comparison is by text;
    // symbolic links are not resolved.
    const std::filesystem::path relative = absolute.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") return library;
    return relative.string();
}

// The registry's text: at most Registry::kMaxBytes of a regular file (followed through links);
// nullopt when there is no file. Opened without waiting, so that a FIFO cannot hang the reader.
std::optional<std::string> readRegistryFile(const std::string& path) {
    const std::string what = "Cannot read the registry " + path;
    owners::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        throw Error(75, what + ": " + std::strerror(errno), kSource);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw Error(75, what + ": " + std::strerror(errno), kSource);
    if (S_ISDIR(info.st_mode)) throw Error(75, what + ": it is a folder", kSource);
    if (!S_ISREG(info.st_mode)) {
        const char* kind = S_ISFIFO(info.st_mode)                           ? "a FIFO"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                           : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                            : "not a regular file";
        throw Error(75, what + ": it is " + std::string(kind) + ", not a regular file", kSource);
    }
    const auto tooLarge = [&] {
        return Error(75, what + ": it is larger than " + std::to_string(Registry::kMaxBytes >> 20) + " MB", kSource);
    };
    if (static_cast<std::uintmax_t>(info.st_size) > Registry::kMaxBytes) throw tooLarge();
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error(75, what + ": " + std::strerror(errno), kSource);
        }
        // A file that grows while it is read is bounded all the same.
        if (text.size() + static_cast<std::size_t>(got) > Registry::kMaxBytes) throw tooLarge();
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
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
// registry and its servers can move together (an installed tree, a copied build).
Registry Registry::read(const std::string& path) {
    Registry registry;
    const std::optional<std::string> text = readRegistryFile(path);
    if (!text) return registry;
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    std::string_view rest = *text;
    int number = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++number;
        if (line.empty() || line[0] == '#') continue;
        // CLASSID<TAB>LIBRARY<TAB>NAME; the name runs to the end of the line.
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        std::optional<ClassId> classId;
        std::string library;
        if (tab1 != std::string_view::npos) {
            library = std::string(line.substr(tab1 + 1, tab2 == std::string_view::npos ? tab2 : tab2 - tab1 - 1));
            if (!library.empty()) classId = ClassId::parse(line.substr(0, tab1));
        }
        if (!classId) {
            // Perhaps written by a later version, perhaps damaged: never dropped unseen.
            registry.unread_.push_back({number, std::string(line)});
            continue;
        }
        std::string name = tab2 == std::string_view::npos ? std::string() : std::string(line.substr(tab2 + 1));
        if (std::filesystem::path(library).is_relative()) library = (folder / library).lexically_normal().string();
        registry.add({*classId, library, name});
    }
    return registry;
}

void Registry::add(Registration entry) {
    const auto [at, added] = index_.try_emplace(entry.classId, entries_.size());
    if (!added) {
        entries_[at->second] = std::move(entry);
        return;
    }
    entries_.push_back(std::move(entry));
}

const Registration* Registry::find(const ClassId& id) const {
    const auto at = index_.find(id);
    return at == index_.end() ? nullptr : &entries_[at->second];
}

void Registry::write(const std::string& path) const {
    // Through a symbolic link to the file it names: the link stays, the file is replaced.
    // Followed by hand: a link to a file not there yet names the file to make.
    std::error_code error;
    std::filesystem::path target = path;
    for (int links = 0; std::filesystem::is_symlink(target, error); ++links) {
        if (links == 40) throw Error(75, "Cannot write the registry " + path + ": too many levels of links", kSource);
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) throw Error(75, "Cannot write the registry " + path + ": " + error.message(), kSource);
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        throw Error(75, "Cannot write the registry " + path + ": it is not a regular file", kSource);
    const std::string temporary = target.string() + ".tmp" + std::to_string(getpid());
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path().lexically_normal();
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "# domkit component registry: class id, library (relative to this file when beside or below it), name\n";
        for (const auto& entry : entries_)
            out << entry.classId.toString() << '\t' << storedPath(entry.library, folder) << '\t' << entry.name << '\n';
        for (const auto& unread : unread_) out << unread.text << '\n';
        if (!out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            throw Error(75, "Cannot write the registry " + path, kSource);
        }
    }
    if (exists) ::chmod(temporary.c_str(), existing.st_mode & 07777);
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Error(75, "Cannot write the registry " + path, kSource);
    }
}

std::vector<Registration> registerServer(const std::string& libraryPath, const std::string& registryPath) {
    // Made absolute first, because a relative argument refers to the current folder while a
    // relative path in the registry refers to the registry's own.
    const std::string library = std::filesystem::absolute(libraryPath).lexically_normal().string();
    Server server = loadServer(library);
    const ClassInfo* classes = nullptr;
    int count = server.classes(&classes);

    // Several builds may register at once: hold a lock on a file beside the registry.
    std::filesystem::path dir = std::filesystem::path(registryPath).parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir);
    // The lock is on a separate file because write replaces the registry by a rename; a lock on
    // the registry itself would stay with the replaced file.
    const owners::UniqueFd lock(::open((registryPath + ".lock").c_str(), O_CREAT | O_RDWR, 0644));
    if (lock) ::flock(lock.get(), LOCK_EX);
    std::vector<Registration> added;
    // Read only after taking the lock. If two builds both read first, the one that writes last
    // would drop the other's classes.
    Registry registry = Registry::read(registryPath);
    for (int i = 0; i < count; ++i) {
        // A malformed class id throws here, before write, so the registry file keeps its previous
        // content instead of gaining part of a library's classes.
        Registration entry{ClassId::fromString(classes[i].classId), library, classes[i].name ? classes[i].name : ""};
        registry.add(entry);
        added.push_back(entry);
    }
    registry.write(registryPath);
    return added;
}

std::shared_ptr<Object> createObject(const ClassId& classId) {
    const std::string path = Registry::defaultPath();
    // Read anew on each call, so a class registered while the process runs is found without a
    // restart.
    Registry registry = Registry::read(path);
    const Registration* entry = registry.find(classId);
    if (!entry) throw Error(429, "Class not registered: " + classId.toString() + " (registry " + path + ")", kSource);
    Server server = loadServer(entry->library);
    Object* object = server.create(classId.toString().c_str());
    if (!object)
        throw Error(429, "The server library " + entry->library + " does not serve the class " + classId.toString(),
                    kSource);
    // Takes ownership of the raw pointer; the object is later deleted through Object's virtual
    // destructor.
    return std::shared_ptr<Object>(object);
}

}  // namespace component
