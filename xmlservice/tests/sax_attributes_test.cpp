// The SAX reader on start tags of very many attributes, whose duplicates it checks itself: the
// same errors and events as on a tag of a few.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "xmlservice/sax.h"

namespace xmlservice {
namespace {

struct Recorder : SaxHandler {
    std::vector<std::string> events;
    void startElement(const std::string& name, const Attributes& attributes) override {
        std::string e = "<" + name;
        for (const auto& [n, v] : attributes)
            if (n.rfind("f", 0) != 0) e += " " + n + "=" + v;  // the fillers aside
        events.push_back(e + ">");
    }
    void endElement(const std::string& name) override { events.push_back("</" + name + ">"); }
};

struct Outcome {
    bool ok;
    long code;
    std::string reason;
    long line;
    std::vector<std::string> events;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.ok == b.ok && a.code == b.code && a.reason == b.reason && a.line == b.line && a.events == b.events;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << (o.ok ? "ok" : "failed") << " " << o.code << " '" << o.reason << "' line " << o.line << ":";
    for (const std::string& e : o.events) out << " " << e;
    return out;
}

// The element e with the attributes `before`, then `fillers` others, then `after`.
Outcome parse(const std::string& dtd, const std::string& before, int fillers, const std::string& after) {
    std::string text = dtd + "<r xmlns:p='urn:u' xmlns:q='urn:u'>\n<e " + before;
    for (int i = 0; i < fillers; ++i) text += " f" + std::to_string(i) + "='" + std::to_string(i) + "'";
    text += " " + after + "/><after/></r>";
    Recorder recorder;
    SaxReader reader;
    reader.setHandler(&recorder);
    const bool ok = reader.parseText(text);
    return {ok, reader.lastError().errorCode, reader.lastError().reason, reader.lastError().line, recorder.events};
}

TEST(SaxAttributes, DuplicatesAcrossAVeryLongTagAsInAShortOne) {
    const std::string defaults = "<!DOCTYPE r [<!ATTLIST e d CDATA 'default' q:y CDATA 'dv'>]>";
    struct Case {
        const char* label;
        std::string dtd, before, after;
        const char* reason;  // of the short tag, to be sure the case shows what it says
    } cases[] = {
        {"plain", "", "x='1'", "x='2'", "Attribute x redefined"},
        {"under one prefix", "", "p:x='1'", "p:x='2'", "Attribute p:x redefined"},
        {"under two prefixes of one namespace", "", "p:x='1'", "q:x='2'",
         "Namespaced Attribute x in 'urn:u' redefined"},
        {"prefix, other prefix, prefix", "", "q:x='1' p:x='2'", "p:x='3'",
         "Namespaced Attribute x in 'urn:u' redefined"},
        {"a default written late", defaults, "a='1'", "d='written'", ""},
        {"a default under another prefix", defaults, "a='1'", "p:y='written'",
         "Namespaced Attribute y in 'urn:u' redefined"},
        {"none", "", "a='1' p:b='2'", "q:c='3' d='4'", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome few = parse(c.dtd, c.before, 3, c.after);
        EXPECT_EQ(few.reason, c.reason);
        EXPECT_EQ(parse(c.dtd, c.before, 1000, c.after), few);
    }
}

TEST(SaxAttributes, ALongTagIsOneElement) {
    const Outcome o = parse("", "a='1'", 1000, "b='2'");
    ASSERT_TRUE(o.ok) << o;
    EXPECT_EQ(o.events, (std::vector<std::string>{"<r xmlns:p=urn:u xmlns:q=urn:u>", "<e a=1 b=2>", "</e>", "<after>",
                                                  "</after>", "</r>"}));
}

}  // namespace
}  // namespace xmlservice
