// The .docx reader: builder-written fixtures read back, hand-made packages, bad packages and
// the real documents of the shared corpus.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/wordproc/testkit/docx_writer.h"
#include "platform/wordproc/tests/helpers.h"

namespace wordproc {
namespace {

using test::errorOf;
using test::errorText;
using test::show;
using testkit::Part;

namespace fs = std::filesystem;

// The transitional namespace, which package() uses unless a test passes another one.
const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

class Docx : public ::testing::Test {
protected:
    Application app = Application::create();
    fs::path dir;

    void SetUp() override {
        // The process id and the test's name keep directories apart when several test processes
        // run at the same time.
        dir = fs::temp_directory_path() / ("wordproc-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The source stays open in the same application, so a test can compare the two documents
    // directly.
    Document roundTrip(Document doc) {
        testkit::writeDocx(doc, path("round.docx"));
        return app.Documents().Open(path("round.docx"));
    }

    // A package holding a main part (at `main`) with the given body and optional styles.
    static std::vector<Part> package(const std::string& body, const std::string& styles = {},
                                     const std::string& main = "word/document.xml", const std::string& ns = kWordNs) {
        std::vector<Part> parts;
        parts.emplace_back(
            "[Content_Types].xml",
            "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/" +
                main +
                "\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
        parts.emplace_back(
            "_rels/.rels",
            "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"" +
                main + "\"/></Relationships>");
        std::string folder = main.substr(0, main.rfind('/') + 1), file = main.substr(main.rfind('/') + 1);
        if (!styles.empty()) {
            parts.emplace_back(
                folder + "_rels/" + file + ".rels",
                "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"s\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>");
            parts.emplace_back(folder + "styles.xml", "<w:styles xmlns:w=\"" + ns + "\">" + styles + "</w:styles>");
        }
        parts.emplace_back(main, "<w:document xmlns:w=\"" + ns +
                                     "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
                                     " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                                     " xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>" +
                                     body + "</w:body></w:document>");
        return parts;
    }

    Document open(const std::vector<Part>& parts) {
        testkit::writeZip(path("made.docx"), parts);
        return app.Documents().Open(path("made.docx"));
    }
};

// Builds one document with as many features as the builder offers here and checks that writing and
// reading keep them. The ranges count characters from 0: the title fills 0 to 11 and its mark 12,
// so the second paragraph starts at 13.
TEST_F(Docx, BuilderDocumentsReadBackWhole) {
    DocumentBuilder b;
    b.defineStyle({.name = "Heading 1", .bold = true});
    b.defineStyle({.name = "Emphasis", .type = wdStyleTypeCharacter, .italic = true});
    // The bookmark opens in this paragraph and closes in the next, so its two tags land in
    // different w:p elements. The ampersand also checks the escaping.
    b.paragraph("Heading 1").bookmarkStart("Intro").text("Title & more");
    b.paragraph().text("plain ").text("bold", {.bold = true}).text(" ").text("em", {.style = "Emphasis"});
    b.bookmarkEnd("Intro");
    b.text(" ").text("u", {.underline = wdUnderlineDouble}).text("\ttab\vline").pageBreak().text("after").picture();
    b.sectionBreak();
    b.beginTable().beginRow().cell("a", {.background = wdYellow, .foreground = wdDarkBlue}).cell("b").endRow();
    // One cell spans both columns, so this row has a single cell while the table still has two
    // columns.
    b.beginRow().cell("c", {.gridSpan = 2}).endRow().endTable();
    b.paragraph("Normal", {.bottom = BorderSpec{.lineStyle = wdLineStyleDouble}}).text("end");
    b.builtinProperty("Title", std::string("The title")).builtinProperty("Number of Pages", 2LL);
    // A leap day with seconds near midnight, which a careless date conversion would shift.
    b.builtinProperty("Creation Date", Date{2020, 2, 29, 23, 59, 1});
    b.customProperty("Count", 7LL).customProperty("Ratio", 0.25).customProperty("Flag", false);
    Document source = b.build(app, "source.docx");

    Document doc = roundTrip(source);
    EXPECT_EQ(doc.Name(), "round.docx");
    EXPECT_EQ(app.ActiveDocument(), doc);
    // Comparing with the source covers the characters as a whole; the checks below pin down single
    // positions.
    EXPECT_EQ(doc.Content().Text(), source.Content().Text());
    EXPECT_EQ(show(doc.Range(0, 13).Text()), "Title & more|");
    EXPECT_EQ(doc.Range(0, 0).Style().NameLocal(), "Heading 1");
    EXPECT_EQ(doc.Range(0, 5).Font().Bold(), wdTrue);
    // "plain " takes 13 to 18, so "bold" is 19 to 22; "em" follows at 24 and 25, and "u" at 27.
    // The end of a range is exclusive.
    EXPECT_EQ(doc.Range(19, 23).Font().Bold(), wdTrue);
    EXPECT_EQ(doc.Range(24, 26).Font().Italic(), wdTrue);
    EXPECT_EQ(doc.Range(27, 28).Font().Underline(), wdUnderlineDouble);
    EXPECT_EQ(doc.Bookmarks().Item("Intro").Range().Text(), "Title & more\rplain bold em");
    EXPECT_EQ(doc.Sections().Count(), 2);
    ASSERT_EQ(doc.Tables().Count(), 1);
    Table t = doc.Tables().Item(1);
    EXPECT_EQ(t.Rows().Count(), 2);
    EXPECT_EQ(t.Columns().Count(), 2);
    EXPECT_EQ(t.Cell(1, 1).Shading().BackgroundPatternColorIndex(), wdYellow);
    EXPECT_EQ(t.Cell(1, 1).Shading().ForegroundPatternColorIndex(), wdDarkBlue);
    // The second row holds just the spanning cell, so asking for column 2 there has to raise an
    // error.
    EXPECT_EQ(errorOf([&] { t.Cell(2, 2); }), kErrNoSuchMember);
    // The opened document is the active one, so the selection works in it. Its last paragraph is
    // the one with the double bottom border.
    Selection sel = app.Selection();
    sel.EndKey(wdStory);
    EXPECT_EQ(sel.ParagraphFormat().Borders().Item(wdBorderBottom).LineStyle(), wdLineStyleDouble);
    EXPECT_EQ(toText(doc.BuiltInDocumentProperties().Item("Title").Value()), "The title");
    EXPECT_EQ(toText(doc.BuiltInDocumentProperties().Item("Number of Pages").Value()), "2");
    EXPECT_EQ(toText(doc.BuiltInDocumentProperties().Item("Creation Date").Value()), "2020-02-29T23:59:01Z");
    auto custom = doc.CustomDocumentProperties();
    ASSERT_EQ(custom.Count(), 3);
    EXPECT_EQ(toText(custom.Item("Count").Value()), "7");
    EXPECT_EQ(toText(custom.Item("Ratio").Value()), "0.25");
    // The model's text for a boolean has a capital, although the file stores "false".
    EXPECT_EQ(toText(custom.Item("Flag").Value()), "False");
}

TEST_F(Docx, ReadsTheMarkupThatMatters) {
    // Italic is on in the document defaults, so text with no formatting of its own is italic, and
    // a style that sets italic again toggles it off.
    const std::string styles =
        "<w:docDefaults><w:rPrDefault><w:rPr><w:i/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"N\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"N\"/>"
        "<w:rPr><w:b/><w:i/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"S\" w:customStyle=\"1\"><w:name w:val=\"my strong\"/><w:rPr><w:b/></w:rPr></w:style>";
    // Each piece checks one reading rule: a bookmark placed between paragraphs, hidden text, a
    // page break inside a run, alternative content, a page break before a paragraph, a field
    // instruction, a nested table and section properties.
    const std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"H1\"/></w:pPr><w:r><w:t>Head</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"S\"/></w:rPr><w:t>S</w:t></w:r></w:p>"
        "<w:bookmarkStart w:id=\"7\" w:name=\"Across\"/>"
        "<w:p><w:r><w:t xml:space=\"preserve\">a </w:t></w:r><w:r><w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t></w:r>"
        "<w:r><w:br w:type=\"page\"/><w:t>b</w:t></w:r>"
        "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:r><w:drawing><a:blip/></w:drawing></w:r></mc:Choice>"
        "<mc:Fallback><w:r><w:pict><v:imagedata/></w:pict></w:r></mc:Fallback></mc:AlternateContent></w:p>"
        "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:rPr><w:i w:val=\"false\"/></w:rPr><w:t>c</w:t></w:r>"
        "<w:r><w:instrText>PAGE</w:instrText><w:t>1</w:t></w:r></w:p><w:bookmarkEnd w:id=\"7\"/>"
        "<w:tbl><w:tr><w:tc><w:tcPr><w:shd w:val=\"clear\" w:fill=\"FE0102\" w:color=\"auto\"/></w:tcPr>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>n1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>n2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p/></w:tc></w:tr></w:tbl>"
        "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t>end</w:t></w:r></w:p><w:sectPr/>";
    Document doc = open(package(body, styles));
    // In the output of show(), | stands for a paragraph mark, ~ for a page or section break and #
    // for a cell or row mark. The hidden text and the instruction PAGE are gone, the picture
    // appears once although both alternatives hold one, and the nested cells n1 and n2 have become
    // paragraphs of the outer cell.
    EXPECT_EQ(show(doc.Content().Text()), "HeadS|a ~b\x01|~c1|n1|n2||#|#end~|");
    Styles s = doc.Styles();
    // The file spells the name "heading 1"; the model shows the built-in spelling. The custom name
    // keeps its lower case.
    EXPECT_EQ(s.Item(3).NameLocal(), "Heading 1");
    EXPECT_EQ(s.Item(4).NameLocal(), "my strong");
    // Italic by default, toggled off by the heading's own italic; bold from the heading,
    // toggled off again by the character style.
    EXPECT_EQ(doc.Range(0, 4).Font().Italic(), wdFalse);
    EXPECT_EQ(doc.Range(0, 4).Font().Bold(), wdTrue);
    EXPECT_EQ(doc.Range(4, 5).Font().Bold(), wdFalse);
    // The second paragraph starts at 6, after the five letters of "HeadS" and the mark. Position
    // 13 is the "c", whose own w:i with "false" beats the default.
    EXPECT_EQ(doc.Range(6, 7).Font().Italic(), wdTrue);
    EXPECT_EQ(doc.Range(13, 14).Font().Italic(), wdFalse);
    // The bookmark runs from the start of the second paragraph up to the table, so it takes in
    // both paragraph marks and the break that w:pageBreakBefore produced.
    EXPECT_EQ(doc.Bookmarks().Item("Across").Range().Text(), "a \fb\x01\r\fc1\r");
    // The inner table was flattened into text, so just the outer one counts.
    ASSERT_EQ(doc.Tables().Count(), 1);
    // FE0102 is not one of the indexed colours; the reader reports the close match, red.
    EXPECT_EQ(doc.Tables().Item(1).Cell(1, 1).Shading().BackgroundPatternColorIndex(), wdRed);
    // The section properties inside the last paragraph end one section, and those at the end of
    // the body describe the second.
    EXPECT_EQ(doc.Sections().Count(), 2);
}

// Paragraphs and rows that are wholly tracked deletions are not in the accepted document:
// nothing of them is read, but for their bookmarks; deleted text stays out as well.
TEST_F(Docx, WhollyDeletedParagraphsAndRowsAreLeftOut) {
    const std::string del = "<w:del w:id=\"1\" w:author=\"a\"/>";
    const std::string deletedMark = "<w:pPr><w:rPr>" + del + "</w:rPr></w:pPr>";
    const std::string body =
        "<w:p><w:r><w:t>kept</w:t></w:r></w:p>"
        "<w:p>" +
        deletedMark +
        "<w:del w:id=\"2\" w:author=\"a\"><w:r><w:delText>gone</w:delText></w:r></w:del>"
        "<w:bookmarkStart w:id=\"9\" w:name=\"Mark\"/></w:p>"
        "<w:p><w:r><w:t>next</w:t></w:r><w:bookmarkEnd w:id=\"9\"/></w:p>"
        "<w:p>" +
        deletedMark +
        "</w:p>"
        "<w:p>" +
        deletedMark +
        "<w:r><w:t>stays</w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:trPr>" +
        del + "</w:trPr><w:tc><w:p>" + deletedMark +
        "<w:del w:id=\"3\" w:author=\"a\"><w:r><w:delText>x</w:delText></w:r></w:del></w:p></w:tc></w:tr>"
        "<w:tr><w:tc><w:p><w:r><w:t>row</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:tbl><w:tr><w:trPr>" +
        del +
        "</w:trPr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>end</w:t></w:r></w:p>";
    Document doc = open(package(body));
    EXPECT_EQ(show(doc.Content().Text()), "kept|next|stays|row|#|#end|");
    ASSERT_EQ(doc.Tables().Count(), 1);
    EXPECT_EQ(doc.Tables().Item(1).Rows().Count(), 1);
    EXPECT_EQ(doc.Bookmarks().Item("Mark").Range().Text(), "next");
}

// The symbol fonts' characters, in symbols or in the text of runs in such a font, read as
// the Unicode characters they show; other fonts' private-use characters stay as they are.
TEST_F(Docx, SymbolFontCharactersReadAsUnicode) {
    auto sym = [](const char* font, const char* code) {
        return std::string("<w:r><w:sym w:font=\"") + font + "\" w:char=\"" + code + "\"/></w:r>";
    };
    auto run = [](const char* font, const char* text) {
        return std::string("<w:r><w:rPr><w:rFonts w:ascii=\"") + font + "\" w:hAnsi=\"" + font + "\"/></w:rPr><w:t>" +
               text + "</w:t></w:r>";
    };
    const std::string body = "<w:p>" + sym("Symbol", "F073") + sym("Symbol", "F0B3") + sym("Wingdings", "F0FC") +
                             sym("wingdings", "F0A7") + sym("Webdings", "F061") + sym("Wingdings", "F07F") +
                             sym("Arial", "F073") +
                             run("Symbol",
                                 "\xEF\x81\xA1"
                                 "b"
                                 "\xEF\x83\x85") +
                             run("Arial", "\xEF\x81\xA1") + "</w:p>";
    Document doc = open(package(body));
    EXPECT_EQ(doc.Content().Text(), "\u03C3\u2265\u2714\u25AA\u2714\uF07F\uF073\u03B1b\u2295\uF061\r");
}

// Notes stand at their reference with their own formatting; hyperlinks keep their target.
TEST_F(Docx, ReadsNotesAndHyperlinks) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string body =
        "<w:p><w:r><w:t>See</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> and </w:t></w:r>"
        "<w:hyperlink r:id=\"h\"><w:r><w:t>site</w:t></w:r></w:hyperlink><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>"
        "<w:hyperlink w:anchor=\"Top\"><w:r><w:t>up</w:t></w:r></w:hyperlink>"
        "<w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>"
        // Hyperlinks made by fields: a simple one and one of runs, with a tip and an anchor.
        "<w:p><w:fldSimple w:instr=\" HYPERLINK &quot;http://a.org/&quot; \"><w:r><w:t>simple</w:t></w:r></w:fldSimple>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>HYPERLINK \\o \"tip\" </w:instrText></w:r>"
        "<w:r><w:instrText>\\l \"_Toc1\"</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:t>toc</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
    std::vector<Part> parts = package(body);
    parts.back().second.replace(parts.back().second.find("<w:document "), 12,
                                "<w:document xmlns:r=\"" + rel.substr(0, rel.size() - 1) + "\" ");
    parts.emplace_back("word/_rels/document.xml.rels",
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"f\" Type=\"" +
                           rel +
                           "footnotes\" Target=\"footnotes.xml\"/>"
                           "<Relationship Id=\"e\" Type=\"" +
                           rel +
                           "endnotes\" Target=\"endnotes.xml\"/>"
                           "<Relationship Id=\"h\" Type=\"" +
                           rel +
                           "hyperlink\" Target=\"http://example.org/?a=1&amp;b=2\" "
                           "TargetMode=\"External\"/></Relationships>");
    const std::string w = std::string("xmlns:w=\"") + kWordNs + "\"";
    parts.emplace_back(
        "word/footnotes.xml",
        "<w:footnotes " + w +
            "><w:footnote w:type=\"separator\" w:id=\"0\"><w:p><w:r><w:t>--</w:t></w:r></w:p>"
            "</w:footnote><w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>Note </w:t></w:r>"
            "<w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>"
            "</w:footnote></w:footnotes>");
    parts.emplace_back("word/endnotes.xml", "<w:endnotes " + w +
                                                "><w:endnote w:id=\"1\"><w:p><w:r><w:t>last</w:t></w:r>"
                                                "</w:p></w:endnote></w:endnotes>");
    Document doc = open(parts);
    EXPECT_EQ(show(doc.Content().Text()), "SeeNote bold two and site uplast|simpletoc7|");
    ASSERT_EQ(doc.Footnotes().Count(), 1);
    EXPECT_EQ(doc.Footnotes().Item(1).Range().Text(), "Note bold two");
    EXPECT_EQ(doc.Range(8, 12).Font().Bold(), wdTrue);
    ASSERT_EQ(doc.Endnotes().Count(), 1);
    EXPECT_EQ(doc.Endnotes().Item(1).Range().Text(), "last");
    ASSERT_EQ(doc.Hyperlinks().Count(), 4);
    EXPECT_EQ(doc.Hyperlinks().Item(3).Address(), "http://a.org/");
    EXPECT_EQ(doc.Hyperlinks().Item(3).Range().Text(), "simple");
    EXPECT_EQ(doc.Hyperlinks().Item(4).Address(), "#_Toc1");
    EXPECT_EQ(doc.Hyperlinks().Item(4).Range().Text(), "toc");
    EXPECT_EQ(doc.Hyperlinks().Item(1).Address(), "http://example.org/?a=1&b=2");
    EXPECT_EQ(doc.Hyperlinks().Item(1).Range().Text(), "site");
    EXPECT_EQ(doc.Hyperlinks().Item(2).Address(), "#Top");
    EXPECT_EQ(doc.Bookmarks().Count(), 0);  // the notes and links are no bookmarks of the user's
}

// Covers the writer's side of notes and links. The link ends at position 7, exactly where the
// endnote starts, so the writer must close the link before it writes the reference.
TEST_F(Docx, NotesAndLinksOfTheWriterReadBack) {
    DocumentBuilder b;
    b.paragraph().text("a").beginNote().text("n ").text("b", {.bold = true}).endNote().text(" ");
    b.beginHyperlink("http://x.org/?q=1&r").text("go").endHyperlink().beginNote(true).text("e").endNote();
    Document doc = roundTrip(b.build(app, "t"));
    // The texts of both notes stand in the line: "a" at 0, the footnote "n b" from 1 to 3, a space
    // at 4, "go" at 5 and 6, and the endnote "e" at 7.
    EXPECT_EQ(show(doc.Content().Text()), "an b goe|");
    ASSERT_EQ(doc.Footnotes().Count(), 1);
    EXPECT_EQ(doc.Footnotes().Item(1).Range().Text(), "n b");
    // Position 3 is the bold "b" within the footnote, so the note's second run kept its format.
    EXPECT_EQ(doc.Range(3, 4).Font().Bold(), wdTrue);
    EXPECT_EQ(doc.Endnotes().Item(1).Range().Text(), "e");
    ASSERT_EQ(doc.Hyperlinks().Count(), 1);
    EXPECT_EQ(doc.Hyperlinks().Item(1).Address(), "http://x.org/?q=1&r");
    EXPECT_EQ(doc.Hyperlinks().Item(1).Range().Text(), "go");
}

// The main part lies in another folder under another name, so it can be found just by following
// the root relationship. The namespace is that of the strict variant, used in both the document
// and the styles.
TEST_F(Docx, FindsTheMainPartByRelationshipAndReadsStrictNamespaces) {
    Document doc = open(package("<w:p><w:r><w:t>strict</w:t></w:r></w:p>",
                                "<w:style w:type=\"paragraph\" w:styleId=\"Q\"><w:name w:val=\"Quote\"/></w:style>",
                                "content/main.xml", "http://purl.oclc.org/ooxml/wordprocessingml/main"));
    EXPECT_EQ(show(doc.Content().Text()), "strict|");
    EXPECT_EQ(doc.Styles().Item("Quote").Type(), wdStyleTypeParagraph);
}

TEST_F(Docx, ReadsCustomPropertiesByType) {
    auto parts = package("<w:p/>");
    parts[1].second =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
        "<Relationship Id=\"r2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties\" Target=\"docProps/custom.xml\"/>"
        "<Relationship Id=\"r3\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>";
    parts.emplace_back("docProps/custom.xml",
                       "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
                       "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
                       "<property name=\"When\"><vt:filetime>2021-03-04T05:06:07+02:00</vt:filetime></property>"
                       "<property name=\"Big\"><vt:i8>-12345678901</vt:i8></property>"
                       "<property name=\"Bad number\"><vt:i4>twelve</vt:i4></property>"
                       "<property name=\"Blob\"><vt:blob>AA==</vt:blob></property></Properties>");
    parts.emplace_back(
        "docProps/core.xml",
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\">"
        "<dc:creator>Ann</dc:creator><dcterms:created>not a date</dcterms:created></cp:coreProperties>");
    Document doc = open(parts);
    auto custom = doc.CustomDocumentProperties();
    ASSERT_EQ(custom.Count(), 4);
    EXPECT_EQ(toText(custom.Item("When").Value()), "2021-03-04T03:06:07Z");
    EXPECT_EQ(toText(custom.Item("Big").Value()), "-12345678901");
    EXPECT_EQ(errorOf([&] { custom.Item("Bad number").Value(); }), kErrValueUnavailable);
    EXPECT_EQ(errorOf([&] { custom.Item("Blob").Value(); }), kErrValueUnavailable);
    EXPECT_EQ(toText(doc.BuiltInDocumentProperties().Item("Author").Value()), "Ann");
    EXPECT_EQ(errorOf([&] { doc.BuiltInDocumentProperties().Item("Creation Date").Value(); }), kErrValueUnavailable);
}

// One row of the table of bad files: make creates the file at the given path, or does nothing for
// the missing one; opening it must then raise the given error number.
struct BadCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    long number;
    const char* cause;  // in the description
};

void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(Docx, BadPackagesRaiseClearErrors) {
    auto good = package("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
    const BadCase cases[] = {
        {"missing file", [](const std::string&) {}, kErrFileNotFound, "could not be found"},
        {"empty file", [](const std::string& p) { writeBytes(p, ""); }, kErrCorruptFile, "empty"},
        {"not a zip", [](const std::string& p) { writeBytes(p, "plain text, not a package"); }, kErrCorruptFile,
         "not a zip archive"},
        {"old binary or encrypted",
         [](const std::string& p) { writeBytes(p, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12)); },
         kErrCorruptFile, "encrypted or in the older binary format"},
        {"truncated",
         [&](const std::string& p) {
             testkit::writeZip(p, good);
             std::ifstream in(p, std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), {});
             writeBytes(p, bytes.substr(0, bytes.size() / 2));
         },
         kErrCorruptFile, "truncated"},
        {"no content types",
         [&](const std::string& p) {
             auto parts = good;
             parts.erase(parts.begin());
             testkit::writeZip(p, parts);
         },
         kErrCorruptFile, "[Content_Types].xml is missing"},
        {"main part missing",
         [&](const std::string& p) {
             auto parts = good;
             parts.pop_back();
             testkit::writeZip(p, parts);
         },
         kErrCorruptFile, "main document part word/document.xml is missing"},
        {"malformed XML",
         [&](const std::string& p) {
             auto parts = good;
             parts.back().second = "<w:document xmlns:w=\"x\"><w:body>";
             testkit::writeZip(p, parts);
         },
         kErrCorruptFile, "malformed XML"},
        {"external entity",
         [&](const std::string& p) {
             auto parts = good;
             parts.back().second =
                 "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                 "<w:document xmlns:w=\"" +
                 std::string(kWordNs) + "\"><w:body><w:p><w:r><w:t>&e;</w:t></w:r></w:p></w:body></w:document>";
             testkit::writeZip(p, parts);
         },
         kErrCorruptFile, "external entities are never fetched"},
        {"zip bomb",
         [&](const std::string& p) {
             auto parts = good;
             parts.back().second = "<w:document xmlns:w=\"" + std::string(kWordNs) + "\"><w:body>" +
                                   std::string(40u << 20, ' ') + "</w:body></w:document>";
             testkit::writeZip(p, parts);
         },
         kErrCorruptFile, "zip bomb"},
        {"declared size past the limit",
         [&](const std::string& p) {
             testkit::writeZip(p, good);
             std::ifstream in(p, std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), {});
             // The central directory entry of the main part claims almost 4 GiB.
             std::string header = std::string("PK\x01\x02", 4);
             for (std::size_t at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 4))
                 if (bytes.compare(at + 46, 17, "word/document.xml") == 0) bytes.replace(at + 24, 4, "\0\0\0\xF0", 4);
             writeBytes(p, bytes);
         },
         kErrCorruptFile, "zip bomb"},
        {"understated size",
         [&](const std::string& p) {
             testkit::writeZip(p, good);
             std::ifstream in(p, std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), {});
             // The local and the central entry of the main part claim 10 bytes.
             for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
                 const bool central = sig[2] == '\x01';
                 const std::size_t nameAt = central ? 46 : 30, sizeAt = central ? 24 : 22;
                 for (std::size_t at = bytes.find(sig, 0, 4); at != std::string::npos; at = bytes.find(sig, at + 4, 4))
                     if (bytes.compare(at + nameAt, 17, "word/document.xml") == 0)
                         bytes.replace(at + sizeAt, 4, "\x0a\0\0\0", 4);
             }
             writeBytes(p, bytes);
         },
         kErrCorruptFile, "zip directory entry gives"},
        {"bad checksum",
         [&](const std::string& p) {
             testkit::writeZip(p, good);
             int err = 0;
             zip_t* z = zip_open(p.c_str(), 0, &err);
             zip_set_file_compression(z, static_cast<zip_uint64_t>(zip_name_locate(z, "word/document.xml", 0)),
                                      ZIP_CM_STORE, 0);
             zip_close(z);
             std::ifstream in(p, std::ios::binary);
             std::string bytes((std::istreambuf_iterator<char>(in)), {});
             bytes[bytes.find("<w:t>x</w:t>") + 5] = 'y';  // the stored text changed, its size kept
             writeBytes(p, bytes);
         },
         kErrCorruptFile, "the part word/document.xml is damaged (its checksum does not match its bytes)"},
        {"not a word-processing document",
         [&](const std::string& p) {
             auto parts = good;
             auto& types = parts.front().second;
             types.replace(types.find("wordprocessingml.document.main"), 30, "spreadsheetml.sheet.main+xmlxx");
             testkit::writeZip(p, parts);
         },
         kErrCorruptFile, "not a word-processing document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path(std::string(c.name) + ".docx");
        c.make(p);
        std::string text;
        long number = 0;
        try {
            app.Documents().Open(p);
        } catch (const component::Error& e) {
            number = e.number;
            text = e.description;
            EXPECT_EQ(e.source, kErrorSource);
        }
        EXPECT_EQ(number, c.number);
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
    EXPECT_EQ(app.Documents().Count(), 0);
}

// A main part that breaks off, closes the wrong element or holds a bare "&" fails as a
// whole, with the part, the line and the cause: the text before the fault is no document.
TEST_F(Docx, DamagedMainPartFailsNamingPartLineAndCause) {
    const std::string head = "<w:document xmlns:w=\"" + std::string(kWordNs) +
                             "\"><w:body>\n"
                             "<w:p><w:r><w:t>first</w:t></w:r></w:p>\n";
    struct Case {
        const char* name;
        std::string main;
        const char* cause;
    };
    const Case cases[] = {
        {"cut short", head + "<w:p><w:r><w:t>sec",
         "the part word/document.xml is malformed XML at line 3: the part ends inside an element (it is cut short)"},
        {"mismatched end tag", head + "<w:p><w:r><w:t>second</w:tt></w:r></w:p></w:body></w:document>",
         "the part word/document.xml is malformed XML at line 3: Opening and ending tag mismatch"},
        {"bare ampersand", head + "<w:p><w:r><w:t>a & b</w:t></w:r></w:p></w:body></w:document>",
         "the part word/document.xml is malformed XML at line 3: xmlParseEntityRef: no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = package("");
        parts.back().second = c.main;
        const std::string text = errorText([&] { open(parts); });
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    }
    EXPECT_EQ(app.Documents().Count(), 0);
}

// Writes a normal package first and then reopens it with libzip to encrypt the main part, because
// writeZip has no such option.
TEST_F(Docx, EncryptedEntriesAreRefused) {
    testkit::writeZip(path("e.docx"), package("<w:p/>"));
    int err = 0;
    zip_t* z = zip_open(path("e.docx").c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    zip_int64_t index = zip_name_locate(z, "word/document.xml", 0);
    // This marks the entry, and the encryption itself happens on closing. A libzip built without
    // it reports an error here, and the test is then skipped, not failed.
    if (zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0) {
        zip_discard(z);
        GTEST_SKIP() << "libzip without encryption support";
    }
    ASSERT_EQ(zip_close(z), 0);
    EXPECT_NE(errorText([&] { app.Documents().Open(path("e.docx")); }).find("encrypted"), std::string::npos);
}

// The shared corpus of real documents: every good one opens with its content, the bad ones
// give their error.
fs::path corpus() { return fs::path(DOMKIT_SOURCE_DIR) / ".." / "shared" / "corpus" / "docx"; }

TEST(Corpus, RealDocumentsOpen) {
    if (!fs::exists(corpus())) GTEST_SKIP() << "skipped: ../shared/corpus/docx absent (" << corpus() << ")";
    struct Expect {
        const char* file;
        const char* textStart;
        long tables, sections, bookmarks, pictures;
        const char* style;  // a style the document uses
    };
    const Expect expected[] = {
        {"bookmarks.docx", "Sample Word Document\r", 0, 1, 2, 0, "Title"},
        {"document-properties.docx", "Hello World!\r", 0, 1, 0, 0, "Normal"},
        {"headings.docx", "A Test of Headers\rSecond Level\r", 0, 1, 0, 0, "Heading 2"},
        {"inline-formatting.docx", "Regular text italics bold bold italics.", 0, 1, 0, 0, "Normal"},
        {"page-break.docx", "I am a test document\r", 0, 1, 0, 0, "Normal"},
        {"pictures.docx", "Sheet with various pictures\r", 0, 1, 0, 5, "Normal"},
        {"section-breaks.docx", "Section 1 paragraph.\r\f", 0, 5, 0, 0, "Normal"},
        {"simple-list.docx", "Apple\rBanana\r", 0, 1, 0, 0, "List Paragraph"},
        {"table-shading-widths.docx", "\r\a", 1, 2, 0, 0, "Table Paragraph"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        Application app = Application::create();
        Document doc = app.Documents().Open((corpus() / e.file).string());
        EXPECT_EQ(doc.Content().Text().rfind(e.textStart, 0), 0u);
        EXPECT_EQ(doc.Tables().Count(), e.tables);
        EXPECT_EQ(doc.Sections().Count(), e.sections);
        EXPECT_EQ(doc.Bookmarks().Count(), e.bookmarks);
        Selection sel = app.Selection();
        sel.HomeKey(wdStory);
        sel.Find().setText("^g");
        long pictures = 0;
        while (pictures < 20 && sel.Find().Execute()) ++pictures;
        EXPECT_EQ(pictures, e.pictures);
        EXPECT_TRUE(doc.Styles().Item(e.style).InUse());
    }
    struct Bad {
        const char* file;
        const char* cause;
    };
    for (const Bad& bad :
         {Bad{"bad-truncated.docx", "truncated"}, Bad{"bad-external-entity.docx", "external entities"}}) {
        SCOPED_TRACE(bad.file);
        Application app = Application::create();
        EXPECT_NE(errorText([&] { app.Documents().Open((corpus() / bad.file).string()); }).find(bad.cause),
                  std::string::npos);
    }
}

TEST(Corpus, FormattingAndPropertiesOfRealDocuments) {
    if (!fs::exists(corpus())) GTEST_SKIP() << "skipped: ../shared/corpus/docx absent (" << corpus() << ")";
    Application app = Application::create();
    Document doc = app.Documents().Open((corpus() / "inline-formatting.docx").string());
    std::string text = doc.Content().Text();
    auto at = [&](const std::string& word) {
        long p = static_cast<long>(text.find(word));
        return doc.Range(p, p + static_cast<long>(word.size())).Font();
    };
    EXPECT_EQ(at("italics").Italic(), wdTrue);
    EXPECT_EQ(at("Regular").Bold(), wdFalse);
    EXPECT_EQ(at("single underlines").Underline(), wdUnderlineSingle);
    Document props = app.Documents().Open((corpus() / "document-properties.docx").string());
    auto builtin = props.BuiltInDocumentProperties();
    EXPECT_EQ(toText(builtin.Item("Title").Value()), "Hello World");
    EXPECT_EQ(toText(builtin.Item("Company").Value()), "The Apache Software Foundation");
    EXPECT_EQ(toText(builtin.Item("Creation Date").Value()), "2009-07-20T13:12:00Z");
}

}  // namespace
}  // namespace wordproc
