// The driver: state rules, the envelope with its meta lines, and whole renderings.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "docforge/tests/helpers.h"
#include "platform/events/events.h"

namespace docforge::testing {
namespace {

using namespace wordproc;
using component::VFalse;
using component::VTrue;

// Tells whether libxml2 accepts the text as XML. The options forbid network access and keep parser
// messages off the console; the parsed tree belongs to the caller, so it is freed before
// returning.
bool wellFormed(const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "rendering.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

TEST(ConvertState, ConvertWithoutAssignmentTouchesNothing) {
    Application app = Application::create();
    DocumentBuilder b;
    b.paragraph().text("a < b");
    Document doc = b.build(app, kWindow);
    // This object never gets an AssignDocument call. An open, active document is not enough, and
    // the raw "<" in its text shows that no pass has run.
    auto convert = newConvert();
    EXPECT_EQ(convert->ConvertToXML(), VFalse);
    EXPECT_EQ(doc.Content().Text(), "a < b\r");
}

TEST(ConvertState, SecondConversionNeedsItsOwnAssignment) {
    DocumentBuilder b;
    b.paragraph().text("x & y");
    auto convert = newConvert();
    Converted c = convertBuilt(b, convert.get());
    ASSERT_TRUE(c.ok);
    // A successful conversion uses up the assignment, so this call must be refused although the
    // document is still open.
    EXPECT_EQ(convert->ConvertToXML(), VFalse);
    EXPECT_EQ(c.doc.Content().Text(), c.text);  // left as the first conversion left it

    // A fresh assignment converts the rendering once more.
    ASSERT_EQ(convert->AssignDocument(c.app, kWindow), VTrue);
    EXPECT_EQ(convert->ConvertToXML(), VTrue);
    // Escaping is not idempotent: "&" became "&amp;" in the first conversion, and the second one
    // escapes that ampersand again, giving "&amp;amp;".
    EXPECT_NE(c.doc.Content().Text().find("x &amp;amp; y"), std::string::npos);
}

TEST(ConvertState, UnknownWindowIsRefusedAndLeavesNothingAssigned) {
    Application app = Application::create();
    DocumentBuilder b;
    b.paragraph().text("text");
    Document doc = b.build(app, kWindow);
    auto convert = newConvert();
    ASSERT_EQ(convert->AssignDocument(app, kWindow), VTrue);
    EXPECT_EQ(convert->AssignDocument(app, "missing.docx"), VFalse);  // undoes the earlier assignment
    EXPECT_EQ(convert->ConvertToXML(), VFalse);
    EXPECT_EQ(doc.Content().Text(), "text\r");
    EXPECT_EQ(convert->AssignDocument(Application(), kWindow), VFalse);  // a null application
}

TEST(ConvertState, ErrorDuringConversionReleasesTheDocument) {
    Application app = Application::create();
    DocumentBuilder b;
    b.paragraph().text("gone");
    Document doc = b.build(app, kWindow);
    auto convert = newConvert();
    ASSERT_EQ(convert->AssignDocument(app, kWindow), VTrue);
    doc.Close();  // no active document is left: the first read fails
    EXPECT_EQ(convert->ConvertToXML(), VFalse);

    DocumentBuilder again;
    again.paragraph().text("new & open");
    // Built under the same window name in the same application, so an active document exists
    // again. The refusal below can then only come from the lost assignment and not from a missing
    // document.
    Document fresh = again.build(app, kWindow);
    EXPECT_EQ(convert->ConvertToXML(), VFalse);  // released: nothing assigned any more
    EXPECT_EQ(fresh.Content().Text(), "new & open\r");
}

TEST(ConvertState, AssignmentActivatesTheNamedWindow) {
    Application app = Application::create();
    DocumentBuilder first, second;
    first.paragraph().text("first");
    second.paragraph().text("second");
    Document one = first.build(app, "one.docx");
    // Building the second document makes it the active one, so the conversion reaches the first
    // only if the assignment switches windows.
    Document two = second.build(app, "two.docx");  // the active document now
    auto convert = newConvert();
    ASSERT_EQ(convert->AssignDocument(app, "one.docx"), VTrue);
    ASSERT_EQ(convert->ConvertToXML(), VTrue);
    EXPECT_EQ(one.Content().Text(), std::string(kHead) + "first<br/>" + kTail);
    EXPECT_EQ(two.Content().Text(), "second\r");
    // The converted document is left in normal view.
    EXPECT_EQ(one.ActiveWindow().View().Type(), wdNormalView);
}

// A caller's event handler that calls the object again while it converts is refused.
TEST(ConvertState, ReentryFromProcessedEventsIsRefused) {
    // Stands in for the application's event loop. While a conversion processes pending events, it
    // calls both methods of the converting object and records whether each call was refused.
    struct ReenteringLoop : events::Loop {
        _Convert* convert = nullptr;
        Application app;
        int calls = 0;
        // Starts true and turns false for good at the first call that is accepted. It would also
        // stay true if no event were ever processed, which is why the test checks the number of
        // calls as well.
        bool allRefused = true;
        // Posted tasks are dropped; only the processing of pending events matters here.
        void post(events::Task) override {}
        void processPending() override {
            ++calls;
            allRefused = allRefused && convert->AssignDocument(app, kWindow) == VFalse &&
                         convert->ConvertToXML() == VFalse;
        }
    };
    DocumentBuilder b;
    b.paragraph().text("x");
    auto convert = newConvert();
    Application app = Application::create();
    b.build(app, kWindow);
    ReenteringLoop loop;
    loop.convert = convert.get();
    loop.app = app;
    // The installed pointer refers to a local object, so it must be taken out again before this
    // scope ends.
    events::installLoop(&loop);
    // The result is stored instead of asserted here. A fatal assertion would return from the test
    // at once and leave the pointer to the destroyed loop installed.
    const bool ok = convert->AssignDocument(app, kWindow) == VTrue && convert->ConvertToXML() == VTrue;
    events::installLoop(nullptr);
    EXPECT_TRUE(ok);
    EXPECT_GT(loop.calls, 0);
    EXPECT_TRUE(loop.allRefused);
    // The refused calls must not disturb the running conversion, so the final text is the same as
    // without them.
    EXPECT_EQ(app.ActiveDocument().Content().Text(), std::string(kHead) + "x<br/>" + kTail);
}

TEST(Envelope, PropertiesWithValuesBecomeMetaLines) {
    DocumentBuilder b;
    b.builtinProperty("Title", std::string("Report"));
    b.builtinProperty("Subject", std::string(""));  // empty: left out
    b.unreadableProperty("Keywords", false);        // cannot be read: left out, no failure
    b.builtinProperty("Author", std::string("Ann"));
    b.customProperty("Pages", 12LL);
    b.customProperty("Draft", true);
    b.paragraph().text("Body");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.text, std::string(kHead) +
                          "<meta type='builtin' name='Title' value='Report' />\r\n"
                          "<meta type='builtin' name='Author' value='Ann' />\r\n"
                          "<meta type='custom' name='Pages' value='12' />\r\n"
                          "<meta type='custom' name='Draft' value='True' />\r\n"
                          "Body<br/>" +
                          kTail);
}

TEST(Envelope, MarkupCharactersInPropertiesAreEscaped) {
    DocumentBuilder b;
    b.builtinProperty("Title", std::string("Q&A <draft> 'one'"));
    // The name of a custom property is free text as well, so it needs the same escaping as a
    // value. An apostrophe left as it is would end the single-quoted attribute.
    b.customProperty("R&D's", std::string("x"));
    b.paragraph().text("Body");
    Converted c = convertBuilt(b);
    ASSERT_TRUE(c.ok);
    EXPECT_NE(c.text.find("<meta type='builtin' name='Title' value='Q&amp;A &lt;draft&gt; &apos;one&apos;' />"),
              std::string::npos);
    EXPECT_NE(c.text.find("<meta type='custom' name='R&amp;D&apos;s' value='x' />"), std::string::npos);
    EXPECT_TRUE(wellFormed(c.text)) << c.text;
}

// Whole renderings of small documents, every pass at work.
TEST(WholeRendering, SmallDocuments) {
    struct Case {
        const char* name;
        void (*build)(DocumentBuilder&);
        const char* body;
    };
    const Case cases[] = {
        {"plain paragraph", [](DocumentBuilder& b) { b.paragraph().text("Hello"); }, "Hello<br/>"},
        {"heading and merged body",
         [](DocumentBuilder& b) {
             b.defineStyle({.name = "Heading 1"});
             b.defineStyle({.name = "Body Text"});
             b.paragraph("Heading 1").text("Title");
             b.paragraph("Body Text").text("One");
             b.paragraph("Body Text").text("Two");
             b.paragraph().text("End");
         },
         "<Heading-1>Title</Heading-1>\r<Body-Text>One<P/>Two</Body-Text>\rEnd<br/>"},
        {"list items stay apart",
         [](DocumentBuilder& b) {
             b.defineStyle({.name = "List Bullet"});
             b.paragraph("List Bullet").text("a");
             b.paragraph("List Bullet").text("b");
         },
         "<List-Bullet>a</List-Bullet>\r<List-Bullet>b</List-Bullet>"},
        {"formatting, escapes and a bookmark",
         [](DocumentBuilder& b) {
             b.paragraph().text("1 < 2 & ").text("bold", {.bold = true}).text(" and ");
             b.text("it", {.italic = true}).text(" ").text("under", {.underline = wdUnderlineSingle});
             b.paragraph().bookmarkStart("Intro").text("Hello").bookmarkEnd("Intro");
         },
         "1 &lt; 2 &amp; <b>bold</b> and <i>it</i> <u>under</u>\r<Intro>Hello</Intro><br/>"},
        // Tags of different passes nest: the inner element closes and reopens at the boundary.
        {"bold and italic overlap",
         [](DocumentBuilder& b) {
             b.paragraph().text("a ").text("bold ", {.bold = true}).text("x", {.bold = true, .italic = true});
             b.text("y", {.italic = true}).text(" z");
         },
         "a <b>bold <i>x</i></b><i>y</i> z<br/>"},
        {"bold run over a styled paragraph",
         [](DocumentBuilder& b) {
             b.defineStyle({.name = "Heading 1"});
             b.paragraph("Heading 1").text("VML Image", {.bold = true});
             b.paragraph().text("after");
         },
         "<Heading-1><b>VML Image</b></Heading-1>\rafter<br/>"},
        // Breaks become empty elements; other control characters go.
        {"breaks and control characters",
         [](DocumentBuilder& b) {
             b.paragraph().text(
                 "line\vnext\x0e"
                 "column\x02\x1f"
                 "end");
             b.paragraph().text("page").pageBreak().text("over");
         },
         "line<LINEBREAK/>next<COLUMNBREAK/>columnend<br/>\rpage<PAGEBREAK/><br/>\rover<br/>"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DocumentBuilder b;
        row.build(b);
        Converted c = convertBuilt(b);
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(c.body(), row.body);
        EXPECT_TRUE(wellFormed(c.text)) << c.text;
    }
}

}  // namespace
}  // namespace docforge::testing
