#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "platform/component/error.h"
#include "platform/component/runtime.h"
#include "platform/component/tests/greeter.h"

using component::ClassId;
using component::Error;

TEST(ClassIdTest, ParsesAndPrintsTheBracedForm) {
    struct Row {
        const char* text;
        bool ok;
        const char* printed;
    };
    const Row rows[] = {
        {"{386BA98A-C8D3-11D2-89BF-444553540000}", true, "{386BA98A-C8D3-11D2-89BF-444553540000}"},
        {"386ba98a-c8d3-11d2-89bf-444553540000", true, "{386BA98A-C8D3-11D2-89BF-444553540000}"},
        {"{386BA98A-C8D3-11D2-89BF-44455354000}", false, ""},
        {"{386BA98A+C8D3-11D2-89BF-444553540000}", false, ""},
        {"{386BA98A-C8D3-11D2-89BF-44455354000G}", false, ""},
        // Every byte is two digits: no sign, space or prefix stands for one.
        {"{-86BA98A-C8D3-11D2-89BF-444553540000}", false, ""},
        {"{+86BA98A-C8D3-11D2-89BF-444553540000}", false, ""},
        {"{ 86BA98A-C8D3-11D2-89BF-444553540000}", false, ""},
        {"{0x6BA98A-C8D3-11D2-89BF-444553540000}", false, ""},
        {"{3G6BA98A-C8D3-11D2-89BF-444553540000}", false, ""},
        {"{386BA98A-C8D3-11D2-89BF-444553540000", false, ""},
        {"", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto id = ClassId::parse(row.text);
        ASSERT_EQ(id.has_value(), row.ok);
        if (row.ok) {
            EXPECT_EQ(id->toString(), row.printed);
        }
    }
    EXPECT_THROW(ClassId::fromString("nonsense"), Error);
}

// Ids written in different letter case must be equal and hash alike, or a hashed container would
// hold the same class twice.
TEST(ClassIdTest, ComparesAndHashes) {
    auto a = ClassId::fromString("{386BA98A-C8D3-11D2-89BF-444553540000}");
    auto b = ClassId::fromString("{386ba98a-c8d3-11d2-89bf-444553540000}");
    auto c = ClassId::fromString("{393EEE4B-E7EC-11D3-89BF-444553540000}");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<ClassId>{}(a), std::hash<ClassId>{}(b));
    EXPECT_TRUE(ClassId().isNull());
}

// Tries both ends of the 16-bit range, then the first value past each end: 32768 and -32769 must
// raise error 6 instead of wrapping.
TEST(CheckedHelpers, Int16OverflowIsError6) {
    EXPECT_EQ(component::toInt16(32767), 32767);
    EXPECT_EQ(component::toInt16(-32768), -32768);
    for (long long bad : {32768LL, -32769LL, 100000LL}) {
        try {
            component::toInt16(bad);
            FAIL() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.number, 6);
            EXPECT_EQ(e.description, "Overflow");
        }
    }
    EXPECT_EQ(component::VTrue, -1);
    EXPECT_EQ(component::toVBool(false), 0);
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // Tests in one process reuse the name, so TearDown has to remove the folder.
        dir_ = std::filesystem::temp_directory_path() / ("domkit-reg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        registry_ = (dir_ / "components.reg").string();
        // Copied into a string before setenv runs, since changing the environment may invalidate
        // the pointer getenv returned.
        saved_ = std::getenv("DOMKIT_COMPONENTS") ? std::getenv("DOMKIT_COMPONENTS") : "";
        setenv("DOMKIT_COMPONENTS", registry_.c_str(), 1);
    }
    void TearDown() override {
        setenv("DOMKIT_COMPONENTS", saved_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::string registry_, saved_;
};

// Runs fn and returns the description of the Error it throws, or an empty string when it throws
// nothing. Searching that empty string finds no fragment, so a call that wrongly succeeds fails
// the test too. Other exceptions pass through.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.description;
    }
    return "";
}

// The instance count lives inside the server library, so a count of 2 shows that both objects come
// from one loaded copy, and the drop to 1 shows that reset destroyed the second object there.
TEST_F(RuntimeTest, CreatesARegisteredClassThroughItsInterface) {
    auto added = component::registerServer(TEST_SERVER, registry_);
    ASSERT_EQ(added.size(), 2u);
    auto greeter = component::create<IGreeter>(kGreeterClassId);
    EXPECT_EQ(greeter->greet("world"), "hello world");
    auto second = component::create<IGreeter>(kGreeterClassId);
    EXPECT_EQ(second->instances(), 2);
    second.reset();
    EXPECT_EQ(greeter->instances(), 1);
}

// Entries are keyed by class id: the second registration replaces the two entries, where appending
// would give four.
TEST_F(RuntimeTest, RegisteringTwiceKeepsOneEntryPerClass) {
    component::registerServer(TEST_SERVER, registry_);
    component::registerServer(TEST_SERVER, registry_);
    EXPECT_EQ(component::Registry::read(registry_).entries().size(), 2u);
}

// Walks through the stages of creation in order, each setup getting past the failure before it: no
// entry, a library that is not there, a library without the entry points, and a class without the
// requested interface.
TEST_F(RuntimeTest, FailuresNameWhatIsMissing) {
    EXPECT_NE(errorOf([] { component::create<IGreeter>(kGreeterClassId); }).find("Class not registered"),
              std::string::npos);

    component::Registry registry;
    registry.add({ClassId::fromString(kGreeterClassId), (dir_ / "nowhere.so").string(), "test.Greeter"});
    registry.write(registry_);
    EXPECT_NE(errorOf([] { component::create<IGreeter>(kGreeterClassId); }).find("nowhere.so"), std::string::npos);

    // Same class id as the entry above, so this library must take the place of nowhere.so for the
    // next error to be about entry points.
    registry.add({ClassId::fromString(kGreeterClassId), TEST_EMPTY, "test.Greeter"});
    registry.write(registry_);
    EXPECT_NE(errorOf([] { component::create<IGreeter>(kGreeterClassId); }).find("entry point"), std::string::npos);

    component::registerServer(TEST_SERVER, registry_);
    EXPECT_NE(errorOf([] { component::create<IGreeter>(kSilentClassId); }).find("does not support the interface"),
              std::string::npos);
}

TEST_F(RuntimeTest, ToolRegistersAndLists) {
    std::string command = std::string(REGISTER_TOOL) + " --registry " + registry_ + " " + TEST_SERVER + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string list = std::string(REGISTER_TOOL) + " --registry " + registry_ + " --list > " + (dir_ / "out").string();
    ASSERT_EQ(std::system(list.c_str()), 0);
    std::ifstream in(dir_ / "out");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("test.Greeter"), std::string::npos);
    EXPECT_NE(text.find(kSilentClassId), std::string::npos);
}

// The tool's arguments: what it prints where, and its exit status, for each way of calling it.
TEST_F(RuntimeTest, ToolArgumentsAndTheirStatuses) {
    const std::string usage = "usage: component-register [--registry FILE] LIBRARY...\n";
    struct Case {
        std::string arguments;
        int status;
        std::string outStart, err;  // the start of standard output; all of standard error
    } const cases[] = {
        {"--help", 0, usage, ""},
        {"-h", 0, usage, ""},
        {"--version", 0, "component-register ", ""},
        {"--registry " + registry_ + " --list", 0, "", ""},
        {"--list --registry " + registry_, 0, "", ""},
        {"", 2, "", "*usage"},
        {"--registry " + registry_, 2, "", "*usage"},
        {"--bogus --help", 2, "", "component-register: unknown option --bogus\n"},
        {"--help --bogus", 0, usage, ""},
        {"-", 2, "", "component-register: unknown option -\n"},
        {"--", 2, "", "component-register: unknown option --\n"},
        {"-hx", 2, "", "component-register: unknown option -hx\n"},
        {"--list=yes", 2, "", "component-register: unknown option --list=yes\n"},
        {"--registry=" + registry_ + " --list", 2, "",
         "component-register: unknown option --registry=" + registry_ + "\n"},
        {"--list --registry", 2, "", "component-register: unknown option --registry\n"},
        // A value is taken as it stands, even one that looks like an option.
        {"--registry --list", 2, "", "*usage"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.arguments);
        const std::string command = std::string(REGISTER_TOOL) + " " + row.arguments + " >" + (dir_ / "out").string() +
                                    " 2>" + (dir_ / "err").string();
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.status);
        std::ifstream out(dir_ / "out"), err(dir_ / "err");
        const std::string outText((std::istreambuf_iterator<char>(out)), {});
        const std::string errText((std::istreambuf_iterator<char>(err)), {});
        EXPECT_EQ(outText.substr(0, row.outStart.size()), row.outStart);
        if (row.outStart.empty()) {
            EXPECT_EQ(outText, "");
        }
        if (row.err == "*usage") {
            EXPECT_EQ(errText.substr(0, usage.size()), usage);
        } else {
            EXPECT_EQ(errText, row.err);
        }
    }
}

TEST_F(RuntimeTest, LinesThatCannotBeReadAreReportedAndKept) {
    const std::string bad[] = {"{not-a-class-id}\tlib.so\tx", "no tabs at all",
                               "{386BA98A-C8D3-11D2-89BF-444553540000}\t\tnoLibrary"};
    {
        std::ofstream out(registry_);
        out << "# comment\n" << bad[0] << "\n\n" << bad[1] << "\n" << bad[2] << "\n";
    }
    const component::Registry read = component::Registry::read(registry_);
    ASSERT_EQ(read.unreadLines().size(), 3u);
    EXPECT_EQ(read.unreadLines()[1].number, 4);
    EXPECT_EQ(read.unreadLines()[1].text, bad[1]);

    std::string command = std::string(REGISTER_TOOL) + " --registry " + registry_ + " " + TEST_SERVER +
                          " >/dev/null 2>" + (dir_ / "err").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream err(dir_ / "err");
    std::string messages((std::istreambuf_iterator<char>(err)), {});
    EXPECT_EQ(messages, "component-register: " + registry_ +
                            ":2: cannot read this line; it is kept as it is\n"
                            "component-register: " +
                            registry_ +
                            ":4: cannot read this line; it is kept as it is\n"
                            "component-register: " +
                            registry_ + ":5: cannot read this line; it is kept as it is\n");
    std::ifstream in(registry_);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const auto& line : bad) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
    EXPECT_EQ(component::Registry::read(registry_).entries().size(), 2u);
}

// The tool's status and standard error for a registry that is not a file it can read.
TEST_F(RuntimeTest, ARegistryThatIsNotARegularFileIsAClearError) {
    const std::filesystem::path folder = dir_ / "folder.reg", fifo = dir_ / "fifo.reg", zero = dir_ / "zero.reg",
                                large = dir_ / "large.reg";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    std::ofstream(large).close();
    std::filesystem::resize_file(large, component::Registry::kMaxBytes + 1);  // sparse
    struct Case {
        std::filesystem::path registry;
        std::string reason;
    } const cases[] = {
        {folder, "it is a folder"},
        {fifo, "it is a FIFO, not a regular file"},
        {zero, "it is a device, not a regular file"},
        {large, "it is larger than 64 MB"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.registry);
        const std::string message = "Cannot read the registry " + row.registry.string() + ": " + row.reason;
        EXPECT_EQ(errorOf([&] { component::Registry::read(row.registry.string()); }), message);
        for (const std::string& arguments : {std::string(" --list"), std::string(" ") + TEST_SERVER}) {
            const std::string command = std::string(REGISTER_TOOL) + " --registry " + row.registry.string() +
                                        arguments + " >" + (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
            const int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << arguments;
            std::ifstream err(dir_ / "err");
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(err)), {}), "component-register: " + message + "\n");
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_symlink(zero));
}

TEST_F(RuntimeTest, ARegistryThatIsALinkIsWrittenThroughIt) {
    const std::filesystem::path real = dir_ / "real" / "components.reg", link = dir_ / "link.reg";
    std::filesystem::create_directories(real.parent_path());
    std::ofstream(real) << "# kept\n";
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    std::filesystem::create_symlink(std::filesystem::path("real") / "components.reg", link);
    component::registerServer(TEST_SERVER, link.string());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(component::Registry::read(real.string()).entries().size(), 2u);
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));
    // A link to a file not there yet makes the file.
    const std::filesystem::path dangling = dir_ / "dangling.reg";
    std::filesystem::create_symlink(dir_ / "later.reg", dangling);
    component::registerServer(TEST_SERVER, dangling.string());
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(component::Registry::read((dir_ / "later.reg").string()).entries().size(), 2u);
}

// A registry names the servers beside or below it relative to itself, so the folder that
// holds both can move (an installed tree, a copied build) and still serve its classes.
TEST_F(RuntimeTest, RegistryAndServersMoveTogether) {
    const std::filesystem::path before = dir_ / "before", after = dir_ / "after";
    std::filesystem::create_directories(before / "servers");
    std::filesystem::copy_file(TEST_SERVER, before / "servers" / "greeter.so");
    component::registerServer((before / "servers" / "greeter.so").string(), (before / "components.reg").string());
    std::ifstream in(before / "components.reg");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The tabs on both sides show that the relative path is the entire library field.
    EXPECT_NE(text.find("\tservers/greeter.so\t"), std::string::npos) << text;
    EXPECT_EQ(text.find(before.string()), std::string::npos) << text;

    std::filesystem::rename(before, after);
    const std::string moved = (after / "components.reg").string();
    setenv("DOMKIT_COMPONENTS", moved.c_str(), 1);
    const component::Registry registry = component::Registry::read(moved);
    ASSERT_EQ(registry.entries().size(), 2u);
    // The file holds a relative path, but a read entry gives it joined to the folder the registry
    // is in now.
    EXPECT_EQ(registry.entries()[0].library, (after / "servers" / "greeter.so").string());
    EXPECT_EQ(component::create<IGreeter>(kGreeterClassId)->greet("moved"), "hello moved");

    // A library outside the registry's folder keeps its absolute name.
    component::registerServer(TEST_SERVER, moved);
    EXPECT_EQ(component::Registry::read(moved).entries()[0].library,
              std::filesystem::absolute(TEST_SERVER).lexically_normal().string());
}
