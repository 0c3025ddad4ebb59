// Saving, asynchronous loads and their events, the free-threaded document, the SAX reader,
// and the path/URL helpers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/events/events.h"
#include "xmlservice/document.h"
#include "xmlservice/limits.h"
#include "xmlservice/sax.h"
#include "xmlservice/tests/support.h"
#include "xmlservice/url.h"

namespace xmlservice {
namespace {

using testing::fixture;
using testing::parsed;

// Checks saved files byte by byte, asynchronous loads, a document shared by threads, the SAX
// reader and the URL helpers. Saving tests write under tempPath and read the raw bytes back
// through readFile, which gives an empty string for a file it cannot open. The asynchronous tests
// turn on the event queue: completion reaches a handler when this thread processes events, while a
// caller that reads the document sooner still finds it complete. SAX callbacks are turned into
// strings by Recorder, so a whole parse compares as one list.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempPath(const std::string& name) {
    // The process id keeps test runs going on at the same time from sharing files.
    return ::testing::TempDir() + "xmlservice_" + std::to_string(::getpid()) + "_" + name;
}

TEST(Save, WritesTheDocumentAndLoadsBack) {
    std::string path = tempPath("saved.xml");
    Document doc = parsed("<?xml version=\"1.0\"?><r a='1'>caf\xC3\xA9</r>");
    doc.save(path);
    // The saved form is the service's own: double quotes around the attribute, a line break after
    // the declaration and one at the end, none of which the source had.
    EXPECT_EQ(readFile(path), "<?xml version=\"1.0\"?>\n<r a=\"1\">caf\xC3\xA9</r>\n");
    Document back = Document::create();
    back.setAsync(false);
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.documentElement().text(), "caf\xC3\xA9");
    std::remove(path.c_str());
}

TEST(Save, KeepsTheDeclaredEncoding) {
    std::string path = tempPath("latin.xml");
    Document doc = parsed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xC3\xA9</r>");
    doc.save(path);
    // The declaration decides the bytes written: the two UTF-8 bytes C3 A9 become the single
    // ISO-8859-1 byte E9.
    EXPECT_EQ(readFile(path), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>caf\xE9</r>\n");
    std::remove(path.c_str());
}

TEST(Save, KeepsStandaloneYesOfADocumentNamingAnUnparsedEntityOfItsExternalSubset) {
    std::string dtd = tempPath("unparsed.dtd");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the load reads it.
    std::ofstream(dtd) << "<!ELEMENT a EMPTY><!ATTLIST a e ENTITY #IMPLIED>"
                          "<!NOTATION n SYSTEM 'viewer'><!ENTITY u SYSTEM 'u.bin' NDATA n>";
    std::string source = tempPath("unparsed.xml");
    // The attribute e names u, which is declared only in the DTD file, so the document is valid
    // only if that file is read.
    std::ofstream(source) << "<?xml version=\"1.0\" standalone=\"yes\"?>\n<!DOCTYPE a SYSTEM \"" << dtd
                          << "\">\n<a e=\"u\"/>\n";
    Document doc = Document::create();
    doc.setAsync(false);
    ASSERT_TRUE(doc.load(source)) << doc.parseError().reason;
    std::string saved = tempPath("unparsed_saved.xml");
    doc.save(saved);
    // rfind from position 0 can match only at the start, which makes this a prefix test; the rest
    // of the file is left open.
    EXPECT_EQ(readFile(saved).rfind("<?xml version=\"1.0\" standalone=\"yes\"?>", 0), 0u) << readFile(saved);
    for (const std::string& path : {dtd, source, saved}) std::remove(path.c_str());
}

TEST(Save, AFailedSaveRaisesAndLeavesTheTargetAsItWas) {
    Document doc = parsed("<r/>");
    // A folder cannot be written over; /proc/version lives where no temporary file can be made.
    EXPECT_THROW(doc.save(::testing::TempDir()), Error);
    // Read first so that the comparison after the failed save has the original content.
    std::string before = readFile("/proc/version");
    try {
        doc.save("/proc/version");
        // Reached only if save returns, so a save that does not raise is reported as well.
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, kServiceFailure);
        EXPECT_EQ(e.source, kServiceSource);
    }
    EXPECT_EQ(readFile("/proc/version"), before);
    EXPECT_THROW(doc.save(tempPath("missing-dir/x.xml")), Error);
}

TEST(Save, AFifoIsWrittenDirectlyAndStaysAFifo) {
    std::string path = tempPath("saved.fifo");
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, so a second thread must read while this one
    // saves. It gets the end of the file when the writer closes.
    std::thread reader([&] { received = readFile(path); });
    parsed("<r a='1'/>").save(path);
    // received belongs to the reader until the join, which also makes its content visible here.
    reader.join();
    EXPECT_EQ(received, "<r a=\"1\"/>\n");
    struct stat info {};
    // A save that put a new file in place of the name would show up here as a regular file.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ::unlink(path.c_str());
}

// The description of the error a save to path throws, "" when it throws none.
std::string saveError(const Document& doc, const std::string& path) {
    try {
        doc.save(path);
    } catch (const Error& e) {
        return e.description;
    }
    return "";
}

TEST(Save, AFailedWriteGivesTheSystemsReasonAndAFifoNobodyReadsWaitsOnlyUntilTheDeadline) {
    Document doc = parsed("<r>" + std::string(100000, 'x') + "</r>");
    EXPECT_EQ(saveError(doc, "/dev/full"), "The document could not be saved to /dev/full: No space left on device");

    const LoadLimits before = loadLimits();
    setLoadLimits({std::chrono::milliseconds(300), 0});
    std::string path = tempPath("unread.fifo");
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string waited = "The document could not be saved to " + path +
                               ": nothing read it within the limit of 300 ms";
    EXPECT_EQ(saveError(doc, path), waited);  // no reader at all
    // A reader that opens the FIFO and then reads nothing: the writes wait, up to the deadline.
    int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(saveError(doc, path), waited);
    ::close(reader);
    setLoadLimits(before);
    ::unlink(path.c_str());
}

TEST(Save, TheTemporaryFilesThatKilledSavesLeftAreRemovedByTheNextSave) {
    std::string path = tempPath("stale.xml");
    std::string folder = path.substr(0, path.rfind('/') + 1);
    std::string name = path.substr(path.rfind('/') + 1);
    auto beside = [&](const std::string& suffix) { return folder + "." + name + suffix; };
    auto make = [](const std::string& file, bool old) {
        std::ofstream(file) << "<partial";
        if (old) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
            ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        }
    };
    const std::string stale = beside(".xmlsave-Ab12Cd"), fresh = beside(".xmlsave-Zz99yY"),
                      held = beside(".xmlsave-held00"), users = beside(".backup"), other = beside(".xmlsave-toolong1");
    make(stale, true);
    make(fresh, false);  // may be a save that runs right now
    make(held, true);
    make(users, true);
    make(other, true);
    int lock = ::open(held.c_str(), O_RDONLY);  // a save still writing it
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    parsed("<r/>").save(path);
    EXPECT_EQ(readFile(path), "<r/>\n");
    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const std::string& kept : {fresh, held, users, other}) EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    ::close(lock);
    for (const std::string& file : {path, fresh, held, users, other}) std::remove(file.c_str());
}

TEST(Save, AReadOnlyTargetIsRefusedAndLeftAsItWas) {
    std::string path = tempPath("read-only.xml");
    std::string link = tempPath("read-only-link.xml");
    { std::ofstream(path) << "<old/>"; }
    ::chmod(path.c_str(), 0444);
    ::unlink(link.c_str());
    // symlink() fails on an existing name, so a link left by an earlier run is removed first.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    Document doc = parsed("<new/>");
    // Renaming a new file over the target needs write access to the folder only, so a save working
    // by that alone would get past mode 0444. The content is checked at path for both names, since
    // the link leads there.
    for (const std::string& target : {path, link}) {
        SCOPED_TRACE(target);
        try {
            doc.save(target);
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_EQ(e.number, kServiceFailure);
            EXPECT_NE(e.description.find("Permission denied"), std::string::npos) << e.description;
        }
        EXPECT_EQ(readFile(path), "<old/>");
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    // Writable again: saved through the link, which stays a link, and the mode is kept.
    ::chmod(path.c_str(), 0640);
    doc.save(link);
    EXPECT_EQ(readFile(path), "<new/>\n");
    struct stat linkInfo {};
    // lstat looks at the link itself, while the stat after it follows the link to the file.
    ASSERT_EQ(::lstat(link.c_str(), &linkInfo), 0);
    EXPECT_TRUE(S_ISLNK(linkInfo.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ::unlink(link.c_str());
    ::unlink(path.c_str());
}

TEST(Async, LoadReturnsAtOnceAndReportsCompletionThroughEvents) {
    Document doc = Document::create();
    EXPECT_TRUE(doc.async());
    std::vector<long> states;
    bool onCallerThread = true;
    const auto caller = std::this_thread::get_id();
    // The handler touches these locals without a lock, which holds because it runs on this thread,
    // as onCallerThread confirms. One call from elsewhere would turn that flag false for good.
    doc.setOnReadyStateChange([&] {
        states.push_back(doc.readyState());
        onCallerThread = onCallerThread && std::this_thread::get_id() == caller;
    });
    ASSERT_TRUE(doc.load(fixture("persons.xml")));
    // Events are processed while waiting; the check for empty comes first because back() needs an
    // element.
    EXPECT_TRUE(events::waitFor([&] { return !states.empty() && states.back() == 4; }, std::chrono::seconds(10)));
    EXPECT_EQ(states.front(), 1);
    EXPECT_TRUE(onCallerThread);  // the parse ran elsewhere, the events come here
    EXPECT_EQ(doc.readyState(), 4);
    EXPECT_EQ(doc.documentElement().nodeName(), "people");
    // doc is declared before the locals the handler refers to and so outlives them; the handler
    // must be gone before they are.
    doc.setOnReadyStateChange(nullptr);
}

TEST(Async, TheDocumentIsCompleteForCallersThatUseItRightAway) {
    Document doc = Document::create();  // async left at its default
    ASSERT_TRUE(doc.load(fixture("persons.xml")));
    // No events have been processed yet, so the lookup itself has to wait for the parse and take
    // its result in.
    EXPECT_EQ(doc.nodeFromID("p1").text(), "Ann of Northwind Ltd");
    EXPECT_EQ(doc.readyState(), 4);
    Document bad = Document::create();
    // True says only that the load has started; that the document is invalid shows when parseError
    // is asked.
    ASSERT_TRUE(bad.load(fixture("invalid.xml")));
    EXPECT_NE(bad.parseError().errorCode, 0);
    events::processPending();  // the completion events find the loads taken in already
}

TEST(Async, AMissingFileFailsAtOnce) {
    Document doc = Document::create();
    // Even in asynchronous mode a file that is not there is reported by load itself, with the
    // state at 4 and no event needed.
    EXPECT_FALSE(doc.load(fixture("no-such-file.xml")));
    EXPECT_EQ(doc.readyState(), 4);
    EXPECT_NE(doc.parseError().errorCode, 0);
}

TEST(Async, DroppingADocumentWhileItLoadsIsSafe) {
    for (int i = 0; i < 5; ++i) {
        Document doc = Document::create();
        doc.load(fixture("persons.xml"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    events::processPending();
    // The loads dropped on the way leave the service able to load, and to finish a load.
    Document kept = Document::create();
    ASSERT_TRUE(kept.load(fixture("persons.xml")));
    for (int i = 0; i < 500 && kept.readyState() != 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        events::processPending();
    }
    EXPECT_EQ(kept.readyState(), 4);
    EXPECT_FALSE(kept.documentElement().isNull()) << kept.parseError().reason;
}

TEST(FreeThreaded, ConcurrentCallsAreSerialised) {
    Document doc = Document::createFreeThreaded();
    EXPECT_TRUE(doc.isFreeThreaded());
    EXPECT_FALSE(Document::create().isFreeThreaded());
    doc.setAsync(false);
    ASSERT_TRUE(doc.loadXML("<r/>"));
    Node root = doc.documentElement();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each call is serialised, but the sequence is not: other threads may append
                // between the creation, the append and the attribute. The query runs over a tree
                // that is changing in the same way.
                Node e = doc.createElement("t" + std::to_string(t));
                root.appendChild(e);
                e.setAttribute("i", std::to_string(i));
                doc.selectNodes("//").length();
            }
        });
    for (auto& t : threads) t.join();
    // Four threads with 200 elements each make 800; an append lost to a race would leave fewer.
    EXPECT_EQ(root.childNodes().length(), 800);
    // Ordinary and free-threaded documents do not share nodes.
    Document plain = parsed("<p/>");
    EXPECT_EQ(testing::domCodeThrown([&] { plain.documentElement().appendChild(root.firstChild()); }),
              dom_code::wrongDocument);
}

// Gives each kind of event its own mark, such as quotes for text, "?" for instructions and "!" for
// comments, so order and content are checked together.
class Recorder : public SaxHandler {
public:
    std::vector<std::string> events;
    void startDocument() override { events.push_back("start"); }
    void endDocument() override { events.push_back("end"); }
    void startElement(const std::string& name, const Attributes& attributes) override {
        std::string e = "<" + name;
        for (auto& [n, v] : attributes) e += " " + n + "=" + v;
        events.push_back(e + ">");
    }
    void endElement(const std::string& name) override { events.push_back("</" + name + ">"); }
    void characters(const std::string& text) override { events.push_back("'" + text + "'"); }
    void processingInstruction(const std::string& target, const std::string& data) override {
        events.push_back("?" + target + " " + data);
    }
    void comment(const std::string& text) override { events.push_back("!" + text); }
    void fatalError(const ParseError& error) override { events.push_back("error " + error.reason); }
};

TEST(Sax, ReportsEventsInOrder) {
    Recorder r;
    SaxReader reader;
    reader.setHandler(&r);
    ASSERT_TRUE(reader.parseText("<?p d?><a xmlns:q='u' q:k='v'>x<!--c--><b/></a>"));
    // A namespace declaration arrives as an ordinary attribute and names keep their prefixes. The
    // empty element b still gives both a start and an end.
    EXPECT_EQ(r.events, (std::vector<std::string>{"start", "?p d", "<a xmlns:q=u q:k=v>", "'x'", "!c", "<b>", "</b>",
                                                  "</a>", "end"}));
}

TEST(Sax, ReportsTheFirstFatalErrorAndMissingFiles) {
    Recorder r;
    SaxReader reader;
    reader.setHandler(&r);
    EXPECT_FALSE(reader.parseText("<1a/>"));
    // The error is the last event, so the parse stops there and reports no end of the document.
    EXPECT_EQ(r.events.back(), "error A name was started with an invalid character.");
    EXPECT_EQ(reader.lastError().line, 1);
    EXPECT_FALSE(reader.parseFile(fixture("none.xml")));
    EXPECT_NE(reader.lastError().reason.find("could not be opened"), std::string::npos);
    // A new recorder, because the first still holds the events of the failed parse. Index 0 is
    // "start", so the root element is at 1.
    Recorder file;
    reader.setHandler(&file);
    ASSERT_TRUE(reader.parseFile(fixture("persons.xml")));
    EXPECT_EQ(file.events[1], "<people>");
}

// The reader and a document's load give one error the same code, words, line and source line.
TEST(Sax, AnErrorReadsAsTheLoadOfTheSameTextGivesIt) {
    // The line breaks are CR LF, so the test also shows that the source line comes back without
    // its CR.
    const std::string text = "<r>\r\n<1a/>\r\n</r>\r\n";
    SaxReader reader;
    EXPECT_FALSE(reader.parseText(text));
    Document doc = Document::create();
    doc.setAsync(false);
    EXPECT_FALSE(doc.loadXML(text));
    const ParseError sax = reader.lastError();
    const ParseError load = doc.parseError();
    EXPECT_EQ(sax.errorCode, load.errorCode);
    EXPECT_EQ(sax.reason, load.reason);
    EXPECT_EQ(sax.line, load.line);
    EXPECT_EQ(sax.srcText, "<1a/>");
    EXPECT_EQ(load.srcText, "<1a/>");
}

TEST(Url, PathsAndFileUrls) {
    struct Row {
        const char* path;
        const char* url;
    };
    const Row rows[] = {
        {"/tmp/a b.xml", "file:///tmp/a%20b.xml"},
        {"/x/%/\xC3\xA9.xml", "file:///x/%25/%C3%A9.xml"},
        {"/plain/path.xml", "file:///plain/path.xml"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(fileUrlFromPath(row.path), row.url);
        EXPECT_EQ(pathFromFileUrl(row.url), row.path);
    }
    EXPECT_EQ(pathFromFileUrl("file://localhost/etc/hosts"), "/etc/hosts");
    EXPECT_EQ(pathFromFileUrl("relative/x.xml"), "relative/x.xml");
    // Only a '%' with two hex digits after it stands for a byte; the rest is kept as written.
    EXPECT_EQ(pathFromFileUrl("file:///%41%6a%6A"), "/Ajj");
    EXPECT_EQ(pathFromFileUrl("file:///a%zz%4g%+1%-1%%2"), "/a%zz%4g%+1%-1%%2");
    EXPECT_EQ(pathFromFileUrl("file:///end%4"), "/end%4");
    EXPECT_EQ(fileUrlFromPath("rel.xml").rfind("file:///", 0), 0u);
    EXPECT_TRUE(isHttpUrl("HTTPS://example.org/"));
    EXPECT_TRUE(isHttpUrl("http://example.org/"));
    EXPECT_FALSE(isHttpUrl("ftp://example.org/"));
    EXPECT_TRUE(isFileUrl("File:///x"));
    EXPECT_FALSE(isFileUrl("/x"));
    for (const char* scheme : {"http://h/", "urn:isbn:1", "c:x", "svn+ssh://h", "a.b-c:"})
        EXPECT_TRUE(hasScheme(scheme)) << scheme;
    for (const char* none : {"", ":x", "1a:x", "/a:b", "a b:c", "plain", "#frag:x"})
        EXPECT_FALSE(hasScheme(none)) << none;
}

}  // namespace
}  // namespace xmlservice
