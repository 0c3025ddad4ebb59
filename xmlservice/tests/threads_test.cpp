// Free-threaded documents used from many threads at once, and asynchronous loads in numbers:
// run under ThreadSanitizer by the tsan preset (for DOMKIT_THREAD_TEST_SECONDS each), and
// for a shorter while in the ordinary suite.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/events/events.h"
#include "xmlservice/document.h"
#include "xmlservice/limits.h"

namespace xmlservice {
namespace {

using Clock = std::chrono::steady_clock;

// How long each concurrent scenario runs.
std::chrono::milliseconds runTime() {
    double seconds = 1.5;
    if (const char* env = std::getenv("DOMKIT_THREAD_TEST_SECONDS")) {
        char* end = nullptr;
        double value = std::strtod(env, &end);
        if (end != env && value > 0) seconds = value;
    }
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

std::string elements(const std::string& name, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "<" + name + " i=\"" + std::to_string(i) + "\"/>";
    return text;
}

Document freeThreaded(const std::string& text) {
    Document doc = Document::createFreeThreaded();
    doc.setAsync(false);
    EXPECT_TRUE(doc.loadXML(text)) << doc.parseError().reason;
    return doc;
}

// Runs each body on its own thread until the run time is over.
void runTogether(const std::vector<std::function<void()>>& bodies) {
    const auto end = Clock::now() + runTime();
    std::vector<std::thread> threads;
    for (const auto& body : bodies)
        threads.emplace_back([&body, end] {
            while (Clock::now() < end) body();
        });
    for (auto& t : threads) t.join();
}

TEST(ThreadedDocuments, ReloadsWaitForTheCallsInProgressAndCallsSeeWholeDocuments) {
    const std::string small = "<r>" + elements("e", 100) + "</r>";
    const std::string large = "<r>" + elements("e", 150) + "<x/></r>";
    Document doc = freeThreaded(small);
    std::atomic<long> reloads{0}, reads{0}, torn{0};
    std::atomic<bool> alternate{false};
    auto reload = [&] {
        if (!doc.loadXML(alternate.exchange(!alternate) ? small : large)) ++torn;
        ++reloads;
    };
    auto select = [&] {
        NodeList list = doc.selectNodes("//e");
        const long n = list.length();
        if (n != 100 && n != 150) ++torn;
        for (long i = 0; i < n; ++i)
            if (list.item(i).nodeName() != "e" || list.item(i).getAttribute("i") != std::to_string(i)) ++torn;
        Node root = doc.documentElement();
        if (root.isNull() || root.nodeName() != "r") ++torn;
        const long children = root.isNull() ? 0 : root.childNodes().length();
        if (children != 100 && children != 151) ++torn;
        // A cursor reaches the document's current tree the same way.
        bool more = false;
        NodeCursor top = NodeCursor(doc).firstChild(1, more);
        if (top.isNull() || top.nodeType() != node_type::element || top.node().nodeName() != "r") ++torn;
        ++reads;
    };
    runTogether({reload, select, select, select});
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reloads, 0);
    EXPECT_GT(reads, 0);
}

TEST(ThreadedDocuments, NodesMovedBothWaysBetweenTwoDocumentsAreAllAccountedFor) {
    constexpr int kEach = 1000;
    Document a = freeThreaded("<a>" + elements("c", kEach) + "</a>");
    Document b = freeThreaded("<b>" + elements("c", kEach) + "</b>");
    Node rootA = a.documentElement(), rootB = b.documentElement();
    std::set<std::uintptr_t> before;
    for (Node root : {rootA, rootB})
        for (Node c = root.firstChild(); c; c = c.nextSibling()) before.insert(c.identity());
    ASSERT_EQ(before.size(), 2u * kEach);

    std::atomic<long> moves{0}, walks{0}, wrong{0};
    auto mover = [&](Node from, Node to) {
        return [&moves, from, to]() mutable {
            for (int i = 0; i < 20; ++i)
                if (Node c = from.firstChild()) {
                    // Between the calls the other mover may take c (it then moves from there) or
                    // the node it was to go before (the insertion is then refused).
                    try {
                        if (i % 2) to.appendChild(c);
                        else to.insertBefore(c, to.firstChild());
                        ++moves;
                    } catch (const Error& e) {
                        if (domCodeOf(e) != dom_code::notFound) throw;
                    }
                }
        };
    };
    auto walker = [&](Node root) {
        return [&walks, &wrong, root] {
            // A node may move on while it is read; the walk stops at the end of whichever list it is in.
            long steps = 0;
            for (Node c = root.firstChild(); c && steps < 4 * kEach; c = c.nextSibling(), ++steps)
                if (c.nodeName() != "c" || c.ownerDocument().isNull() || c.parentNode().isNull()) ++wrong;
            const long length = root.childNodes().length();
            if (length < 0 || length > 2 * kEach) ++wrong;
            bool more = false;
            steps = 0;
            for (NodeCursor c = NodeCursor(root).firstChild(2 * kEach, more); !c.isNull() && steps < 4 * kEach;
                 c.moveToNextSibling(), ++steps)
                if (c.nodeType() != node_type::element) ++wrong;
            ++walks;
        };
    };
    runTogether({mover(rootA, rootB), mover(rootB, rootA), walker(rootA), walker(rootB)});

    std::set<std::uintptr_t> after;
    long counted = 0;
    for (Node root : {rootA, rootB})
        for (Node c = root.firstChild(); c; c = c.nextSibling(), ++counted) {
            after.insert(c.identity());
            EXPECT_TRUE(c.ownerDocument() == root.ownerDocument());
        }
    EXPECT_EQ(counted, 2 * kEach);
    EXPECT_EQ(after, before);
    EXPECT_EQ(rootA.childNodes().length() + rootB.childNodes().length(), 2 * kEach);
    EXPECT_EQ(a.selectNodes("//c").length() + b.selectNodes("//c").length(), 2 * kEach);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(moves, 0);
    EXPECT_GT(walks, 0);
}

TEST(ThreadedDocuments, AttributesAndFragmentsCrossDocumentsUnderBothLocks) {
    Document a = freeThreaded("<a/>");
    Document b = freeThreaded("<b/>");
    Node rootA = a.documentElement(), rootB = b.documentElement();
    std::atomic<long> wrong{0};
    auto building = [&](Document from, Node to, const std::string& name) {
        return [&wrong, from, to, name]() mutable {
            Document doc = from;
            Node fragment = doc.createDocumentFragment();
            for (int i = 0; i < 5; ++i) fragment.appendChild(doc.createElement(name));
            to.appendChild(fragment);
            Node attribute = doc.createAttribute(name);
            attribute.setValue("v");
            Node e = doc.createElement("holder");
            to.appendChild(e);
            e.setAttributeNode(attribute);
            if (e.getAttribute(name) != "v") ++wrong;
            while (to.childNodes().length() > 200) to.removeChild(to.firstChild());
        };
    };
    // Each thread builds in one document and puts the nodes into the other.
    runTogether({building(a, rootB, "fromA"), building(b, rootA, "fromB")});
    EXPECT_EQ(wrong, 0);
    for (Node root : {rootA, rootB})
        for (Node c = root.firstChild(); c; c = c.nextSibling()) EXPECT_TRUE(c.ownerDocument() == root.ownerDocument());
}

TEST(ThreadedDocuments, NodesDoNotCrossBetweenTheTwoKindsOfDocument) {
    Document shared = freeThreaded("<f/>");
    Document plain = Document::create();
    plain.setAsync(false);
    ASSERT_TRUE(plain.loadXML("<p/>"));
    auto code = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Error& e) {
            return domCodeOf(e);
        }
        return 0;
    };
    EXPECT_EQ(code([&] { shared.documentElement().setAttributeNode(plain.createAttribute("a")); }),
              dom_code::wrongDocument);
    EXPECT_EQ(code([&] { plain.documentElement().setAttributeNode(shared.createAttribute("a")); }),
              dom_code::wrongDocument);
    EXPECT_EQ(code([&] { shared.documentElement().appendChild(plain.createElement("e")); }), dom_code::wrongDocument);
    EXPECT_FALSE(shared.documentElement().hasChildNodes());
    EXPECT_EQ(shared.documentElement().attributes().length(), 0);
}

TEST(ThreadedDocuments, ListsAndMapsOfAFreeThreadedDocumentAreReadUnderItsLock) {
    Document doc = freeThreaded("<r>" + elements("e", 50) + "</r>");
    Node root = doc.documentElement();
    NodeList children = root.childNodes();
    NodeList named = doc.getElementsByTagName("e");
    NamedNodeMap attributes = root.firstChild().attributes();
    std::atomic<long> wrong{0};
    auto writer = [&] {
        Node e = doc.createElement("e");
        e.setAttribute("i", "new");
        root.appendChild(e);
        root.removeChild(root.firstChild());
        root.firstChild().setAttribute("j", "1");
    };
    auto reader = [&] {
        for (long i = 0; i < 50; ++i) {
            Node c = children.item(i), n = named.item(i);
            if (c.isNull() || n.isNull() || c.nodeName() != "e" || n.nodeName() != "e") ++wrong;
        }
        // 51 between the writer's two calls.
        const long length = children.length(), elementCount = named.length();
        if (length < 50 || length > 51 || elementCount < 50 || elementCount > 51) ++wrong;
        for (long i = 0; i < attributes.length(); ++i) attributes.item(i).nodeName();
    };
    runTogether({writer, reader, reader});
    EXPECT_EQ(wrong, 0);
}

// --- asynchronous loads ---------------------------------------------------------------------

// A generated document of many elements, written once for the tests below.
const std::string& largeDocument() {
    static const struct Large {
        std::string path = ::testing::TempDir() + "threads-large-" + std::to_string(::getpid()) + ".xml";
        Large() {
            std::ofstream out(path, std::ios::binary);
            out << "<list>";
            for (int i = 0; i < 100000; ++i) out << "<item n=\"" << i << "\">text of " << i << "</item>";
            out << "</list>";
        }
        ~Large() { std::remove(path.c_str()); }
    } file;
    return file.path;
}

// Waits (processing the events meanwhile) until no asynchronous load runs or waits.
bool loadsDrained() {
    return events::waitFor(
        [] {
            AsyncLoadCounts c = asyncLoadCounts();
            return c.running == 0 && c.waiting == 0;
        },
        std::chrono::seconds(120));
}

TEST(AsyncLoads, ManyDroppedLoadsRunAtMostTheLimitAtOnceAndTheNextLoadCompletes) {
    const std::string& path = largeDocument();
    const long limit = asyncLoadLimit();
    ASSERT_GE(limit, 1);
    for (int i = 0; i < 200; ++i) {
        Document doc = Document::create();
        ASSERT_TRUE(doc.load(path)) << doc.parseError().reason;
        AsyncLoadCounts c = asyncLoadCounts();
        EXPECT_LE(c.running, limit);
        // A dropped document's load waits no more: it leaves the queue at once.
        EXPECT_LE(c.waiting, 1);
    }
    Document last = Document::create();
    ASSERT_TRUE(last.load(path));
    EXPECT_EQ(last.documentElement().childNodes().length(), 100000);
    EXPECT_EQ(last.readyState(), 4);
    EXPECT_TRUE(loadsDrained());
}

TEST(AsyncLoads, ALoadOfTextAfterAnAsynchronousLoadReplacesIt) {
    const std::string& path = largeDocument();
    Document doc = Document::create();
    int events = 0;
    doc.setOnReadyStateChange([&] { ++events; });
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(doc.load(path));
        ASSERT_TRUE(doc.loadXML("<r n=\"" + std::to_string(i) + "\"/>"));
        EXPECT_EQ(doc.readyState(), 4);
        EXPECT_EQ(doc.documentElement().getAttribute("n"), std::to_string(i));
    }
    EXPECT_TRUE(loadsDrained());
    // The abandoned loads' completions change nothing.
    EXPECT_EQ(doc.documentElement().getAttribute("n"), "49");
    EXPECT_EQ(doc.url(), "");
    doc.setOnReadyStateChange(nullptr);
}

TEST(AsyncLoads, TheLimitIsTheHostsToSet) {
    const long before = asyncLoadLimit();
    setAsyncLoadLimit(1);
    EXPECT_EQ(asyncLoadLimit(), 1);
    std::vector<Document> docs;
    for (int i = 0; i < 3; ++i) {
        docs.push_back(Document::create());
        ASSERT_TRUE(docs.back().load(largeDocument()));
        EXPECT_LE(asyncLoadCounts().running, 1);
    }
    for (Document& doc : docs) EXPECT_EQ(doc.documentElement().childNodes().length(), 100000);
    setAsyncLoadLimit(0);  // keeps the limit
    EXPECT_EQ(asyncLoadLimit(), 1);
    setAsyncLoadLimit(before);
    EXPECT_TRUE(loadsDrained());
}

TEST(AsyncLoads, ALoadThatGetsNoThreadFailsWithTheReason) {
    ASSERT_TRUE(loadsDrained());  // no worker left to take the load
    // Threads that ask for more stack than the address space holds cannot start.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_default_np(&attr), 0);
    std::size_t stack = 0;
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_setstacksize(&attr, std::size_t{1} << 50);
    ASSERT_EQ(pthread_setattr_default_np(&attr), 0);
    Document doc = Document::create();
    const bool started = doc.load(largeDocument());
    pthread_attr_setstacksize(&attr, stack);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    EXPECT_FALSE(started);
    EXPECT_EQ(doc.readyState(), 4);
    EXPECT_EQ(doc.parseError().reason.rfind("The load could not be started: ", 0), 0u) << doc.parseError().reason;
    EXPECT_NE(doc.parseError().errorCode, 0);
    EXPECT_TRUE(doc.documentElement().isNull());
    // The next load gets its thread.
    ASSERT_TRUE(doc.load(largeDocument()));
    EXPECT_EQ(doc.documentElement().childNodes().length(), 100000);
}

TEST(AsyncLoads, FreeThreadedDocumentsLoadAsynchronouslyWhileOtherThreadsCallThem) {
    Document doc = Document::createFreeThreaded();
    std::atomic<long> wrong{0};
    auto loader = [&] {
        if (!doc.load(largeDocument())) ++wrong;
    };
    auto reader = [&] {
        Node root = doc.documentElement();
        if (!root.isNull() && root.nodeName() != "list") ++wrong;
        doc.readyState();
    };
    runTogether({loader, reader, reader});
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(doc.documentElement().childNodes().length(), 100000);
    EXPECT_TRUE(loadsDrained());
}

}  // namespace
}  // namespace xmlservice
