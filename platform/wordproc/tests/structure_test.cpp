// Styles, tables, sections, properties, windows, Global, borders and options.
#include <gtest/gtest.h>

#include "platform/component/runtime.h"
#include "platform/wordproc/testkit/faults.h"
#include "platform/wordproc/tests/helpers.h"

namespace wordproc {
namespace {

using test::errorOf;
using test::plain;
using test::show;

TEST(Styles, CollectionItemsAddAndInUse) {
    Application app = Application::create();
    DocumentBuilder b;
    b.defineStyle({.name = "Heading 1", .aliases = "H1"});
    b.defineStyle({.name = "Unused Latent", .latent = true});
    b.defineStyle({.name = "Applied Latent", .latent = true});
    b.paragraph("Applied Latent").text("x");
    Document doc = b.build(app, "t");
    Styles styles = doc.Styles();
    // Normal and Default Paragraph Font stand first although the builder was not told to define
    // them, so the three defined styles take 3 to 5.
    ASSERT_EQ(styles.Count(), 5);
    EXPECT_EQ(styles.Item(1).NameLocal(), "Normal");
    EXPECT_EQ(styles.Item(2).NameLocal(), "Default Paragraph Font");
    EXPECT_EQ(styles.Item(2).Type(), wdStyleTypeCharacter);
    EXPECT_EQ(styles.Item(3).NameLocal(), "Heading 1,H1");
    EXPECT_EQ(styles.Item("Heading 1"), styles.Item(3));
    EXPECT_EQ(styles.Item(wdStyleNormal), styles.Item(1));
    EXPECT_TRUE(styles.Item(3).InUse());   // defined by the document
    EXPECT_FALSE(styles.Item(4).InUse());  // latent and not applied
    EXPECT_TRUE(styles.Item(5).InUse());   // latent but applied
    EXPECT_EQ(errorOf([&] { styles.Item(6); }), kErrNoSuchMember);
    // 40000 does not fit a signed 16-bit integer, which ends at 32767, and is reported as an
    // overflow, whereas 6 is only one past the last style.
    EXPECT_EQ(errorOf([&] { styles.Item(40000); }), component::kErrOverflow);
    EXPECT_EQ(errorOf([&] { styles.Item("Missing"); }), kErrNoSuchMember);
    Style fake = styles.Add("FakeStyle", wdStyleTypeParagraph);
    EXPECT_EQ(fake.BaseStyle(), "Normal");
    EXPECT_EQ(styles.Count(), 6);
    EXPECT_EQ(errorOf([&] { styles.Add("FakeStyle", wdStyleTypeParagraph); }), kErrStyleExists);
}

// Names are found by name or NameLocal, then without case, the first style of a name first;
// a redefinition's new aliases are found and its old ones no longer.
TEST(Styles, ItemByNameAfterAdditionsAndRedefinitions) {
    Application app = Application::create();
    DocumentBuilder b;
    b.defineStyle({.name = "Heading 1", .aliases = "H1"});
    b.defineStyle({.name = "heading 1"});
    b.defineStyle({.name = "Heading 1,Top"});  // a name that the first one's NameLocal takes below
    b.defineStyle({.name = "Heading 1", .aliases = "Top"});
    Document doc = b.build(app, "t");
    Styles styles = doc.Styles();
    styles.Add("Late", wdStyleTypeParagraph);
    EXPECT_EQ(styles.Item("Heading 1"), styles.Item(3));
    EXPECT_EQ(styles.Item("heading 1"), styles.Item(4));
    EXPECT_EQ(styles.Item("HEADING 1"), styles.Item(3));
    EXPECT_EQ(styles.Item("Heading 1,Top"), styles.Item(3));
    EXPECT_EQ(styles.Item("late"), styles.Item(6));
    EXPECT_EQ(errorOf([&] { styles.Item("Heading 1,H1"); }), kErrNoSuchMember);
}

// Bold works as a toggle across style levels: bold in the paragraph style and in the character
// style cancel out, so b is not bold though both ask for it, while d has only the character style
// and is bold. A direct value, as on c, overrides both.
TEST(Styles, BoldToggleThroughStylesAndDirectFormatting) {
    Application app = Application::create();
    DocumentBuilder b;
    b.defineStyle({.name = "Strong Para", .bold = true});
    b.defineStyle({.name = "Derived", .basedOn = "Strong Para"});
    b.defineStyle({.name = "Strong", .type = wdStyleTypeCharacter, .bold = true});
    b.paragraph("Derived").text("a").text("b", {.style = "Strong"}).text("c", {.bold = false});
    b.paragraph().text("d", {.style = "Strong"});
    Document doc = b.build(app, "t");
    EXPECT_EQ(doc.Range(0, 1).Font().Bold(), wdTrue);   // from the paragraph style's base
    EXPECT_EQ(doc.Range(1, 2).Font().Bold(), wdFalse);  // paragraph and character style toggle
    EXPECT_EQ(doc.Range(2, 3).Font().Bold(), wdFalse);  // direct formatting decides
    EXPECT_EQ(doc.Range(4, 5).Font().Bold(), wdTrue);
}

class TablesTest : public ::testing::Test {
protected:
    Application app = Application::create();
    Document doc;
    void SetUp() override {
        DocumentBuilder b;
        b.paragraph().text("before");
        b.beginTable();
        b.beginRow().cell("a1", {.background = wdRed, .foreground = wdBlue}).cell("b1").endRow();
        b.beginRow()
            .cell("a2\rmore")
            .beginCell()
            .bookmarkStart("Cell")
            .text("b2")
            .bookmarkEnd("Cell")
            .endCell()
            .endRow();
        b.endTable();
        b.paragraph().text("between");
        b.beginTable().beginRow().cell("wide", {.gridSpan = 2}).endRow();
        b.beginRow().cell("x").cell("y", {.vMergeContinue = true}).endRow().endTable();
        b.paragraph().text("after");
        doc = b.build(app, "tables");
    }
};

TEST_F(TablesTest, RowsColumnsCellsAndShading) {
    ASSERT_EQ(doc.Tables().Count(), 2);
    Table t = doc.Tables().Item(1);
    EXPECT_EQ(t.Rows().Count(), 2);
    EXPECT_EQ(t.Columns().Count(), 2);
    // A cell's text ends with a paragraph mark and a cell end, which show prints as |#.
    EXPECT_EQ(show(t.Cell(1, 1).Range().Text()), "a1|#");
    EXPECT_EQ(show(t.Cell(2, 1).Range().Text()), "a2|more|#");
    EXPECT_EQ(t.Cell(1, 1).Shading().BackgroundPatternColorIndex(), wdRed);
    EXPECT_EQ(t.Cell(1, 1).Shading().ForegroundPatternColorIndex(), wdBlue);
    EXPECT_EQ(t.Cell(1, 2).Shading().BackgroundPatternColorIndex(), wdAuto);
    EXPECT_EQ(errorOf([&] { t.Cell(3, 1); }), kErrNoSuchMember);
    Table merged = doc.Tables().Item(2);
    // Columns are counted over the grid, so the wide cell counts as two. Cell(1, 2) still fails,
    // since that row has only one cell, and Cell(2, 2) fails with another error, since it exists
    // only as the continuation of a vertical merge.
    EXPECT_EQ(merged.Columns().Count(), 2);
    EXPECT_EQ(merged.Cell(1, 1).Range().Text(), "wide\r\a");
    EXPECT_EQ(errorOf([&] { merged.Cell(1, 2); }), kErrNoSuchMember);
    EXPECT_EQ(errorOf([&] { merged.Cell(2, 2); }), kErrCellNotAddressable);
    EXPECT_EQ(errorOf([&] { doc.Tables().Item(3); }), kErrNoSuchMember);
}

TEST_F(TablesTest, SelectFindsTheTablesBookmarksAndDeleteLeavesAnInsertionPoint) {
    Selection sel = app.Selection();
    doc.Tables().Item(1).Select();
    // "before" takes 0..5 and its mark 6, so the table starts at 7.
    EXPECT_EQ(sel.Start(), 7);
    ASSERT_EQ(sel.Bookmarks().Count(), 1);
    EXPECT_EQ(sel.Bookmarks().Item(1).Name(), "Cell");
    doc.Tables().Item(1).Delete();
    // Deleting through the table object also changes the selection: it shrinks to where the table
    // began, which lets InsertAfter put the replacement text there.
    EXPECT_EQ(sel.Start(), 7);
    EXPECT_EQ(sel.End(), 7);
    EXPECT_EQ(doc.Tables().Count(), 1);
    sel.InsertAfter("<TABLE>\r");
    // The inserted text has 8 characters, 7..14, and "between" with its mark fills 15..22, so 23
    // is where the remaining table starts.
    EXPECT_EQ(show(doc.Range(0, 23).Text()), "before|<TABLE>|between|");
    // Text of the remaining table cannot be cut across its cells.
    doc.Tables().Item(1).Select();
    EXPECT_EQ(errorOf([&] { sel.Cut(); }), kErrCommandFailed);
}

TEST(Properties, BuiltInNamesOrderValuesAndUnreadable) {
    Application app = Application::create();
    DocumentBuilder b;
    b.builtinProperty("Title", std::string("T & 'q'"));
    b.builtinProperty("Number of Pages", 3LL);
    b.builtinProperty("Creation Date", Date{2024, 5, 1, 10, 30, 0});
    b.unreadableProperty("Last Print Date", false);
    b.customProperty("Ratio", 2.5).customProperty("Done", true).customProperty("Who", std::string("me"));
    b.unreadableProperty("Broken", true);
    b.paragraph().text("x");
    Document doc = b.build(app, "t");
    DocumentProperties builtin = doc.BuiltInDocumentProperties();
    // The collection has its 34 names in a fixed order, however few of them the document sets. A
    // name without a value, such as Subject, reads as empty text instead of raising an error.
    ASSERT_EQ(builtin.Count(), 34);
    EXPECT_EQ(builtin.Item(1).Name(), "Title");
    EXPECT_EQ(builtin.Item(7).Name(), "Last Author");
    EXPECT_EQ(builtin.Item(30).Name(), "Number of Characters (with spaces)");
    EXPECT_EQ(builtin.Item(34).Name(), "Document Version");
    EXPECT_EQ(toText(builtin.Item(1).Value()), "T & 'q'");
    EXPECT_EQ(toText(builtin.Item("Number of Pages").Value()), "3");
    EXPECT_EQ(toText(builtin.Item("Creation Date").Value()), "2024-05-01T10:30:00Z");
    EXPECT_EQ(toText(builtin.Item("Subject").Value()), "");
    EXPECT_EQ(errorOf([&] { builtin.Item("Last Print Date").Value(); }), kErrValueUnavailable);
    DocumentProperties custom = doc.CustomDocumentProperties();
    // The unreadable property counts too and keeps its place as the fourth. Reading it must raise
    // an error, whichever it is.
    ASSERT_EQ(custom.Count(), 4);
    EXPECT_EQ(toText(custom.Item(1).Value()), "2.5");
    EXPECT_EQ(toText(custom.Item(2).Value()), "True");
    EXPECT_EQ(custom.Item(3).Type(), msoPropertyTypeString);
    EXPECT_NE(errorOf([&] { custom.Item(4).Value(); }), 0);
    EXPECT_EQ(errorOf([&] { custom.Item(5); }), kErrNoSuchMember);
}

TEST(Application, WindowsActivationAndGlobal) {
    Application app = Application::create();
    Document first = plain(app, "first");
    Document second = test::plain(app, "second");
    EXPECT_EQ(app.Windows().Count(), 2);
    EXPECT_EQ(app.ActiveDocument(), second);
    app.Windows().Item("plain.docx").Activate();  // the first of that name
    EXPECT_EQ(app.ActiveDocument(), first);
    EXPECT_EQ(errorOf([&] { app.Windows().Item("none.docx"); }), kErrNoSuchMember);
    // Add also activates the new document, whose story holds nothing but the final mark.
    Document added = app.Documents().Add();
    EXPECT_EQ(added.Name(), "Document1");
    EXPECT_EQ(show(added.Content().Text()), "|");
    EXPECT_EQ(app.ActiveWindow().Caption(), "Document1");

    // Global reaches the application whose window was activated last.
    auto global = component::create<Global>(kGlobalClassId);
    EXPECT_EQ(global->ActiveDocument(), added);
    Application other = Application::create();
    Document otherDoc = plain(other, "other");
    EXPECT_EQ(global->ActiveDocument(), otherDoc);
    app.Windows().Item(1).Activate();
    EXPECT_EQ(global->Selection().Document(), first);
    global->Options().setDefaultBorderLineWidth(wdLineWidth150pt);
    EXPECT_EQ(app.Options().DefaultBorderLineWidth(), wdLineWidth150pt);
}

TEST(Application, ViewTypeAndActiveDocumentWithoutDocuments) {
    Application app = Application::create();
    // With no document open the call raises an error rather than returning a null handle.
    EXPECT_EQ(errorOf([&] { app.ActiveDocument(); }), kErrCommandFailed);
    Document doc = plain(app, "x");
    View view = doc.ActiveWindow().View();
    EXPECT_EQ(view.Type(), wdPrintView);
    // The type is set through the document's window and read back through the application's, so
    // both have to reach the same view.
    view.setType(wdNormalView);
    EXPECT_EQ(app.ActiveWindow().View().Type(), wdNormalView);
}

TEST(Borders, RemovingEveryBorderOfTheStory) {
    Application app = Application::create();
    DocumentBuilder b;
    BorderSpec line{.lineStyle = wdLineStyleDouble, .distance = 6, .shadow = true};
    b.paragraph("Normal", {.top = line, .bottom = line}).text("boxed").paragraph("Normal", {.between = line}).text("x");
    Document doc = b.build(app, "t");
    Selection sel = app.Selection();
    sel.WholeStory();
    Borders borders = sel.ParagraphFormat().Borders();
    // Enable is true though the paragraphs share no border: one has top and bottom, the other only
    // the line between.
    EXPECT_TRUE(borders.Enable());
    EXPECT_EQ(borders.Item(wdBorderTop).LineStyle(), wdUndefined);  // the paragraphs differ
    // wdBorderHorizontal is the line between paragraphs, which only the second paragraph has, so
    // clearing just the four outer sides would leave that border in place.
    for (long side : {wdBorderLeft, wdBorderRight, wdBorderTop, wdBorderBottom, wdBorderHorizontal})
        borders.Item(side).setLineStyle(wdLineStyleNone);
    borders.setDistanceFromTop(1);
    borders.setDistanceFromLeft(4);
    borders.setShadow(false);
    EXPECT_FALSE(borders.Enable());
    EXPECT_EQ(borders.Item(wdBorderTop).LineStyle(), wdLineStyleNone);
    EXPECT_EQ(borders.DistanceFromTop(), 1);
    EXPECT_FALSE(borders.Shadow());
    EXPECT_EQ(errorOf([&] { borders.Item(7); }), kErrNoSuchMember);
    // A new border takes the application's defaults.
    app.Options().setDefaultBorderLineWidth(wdLineWidth150pt);
    borders.Item(wdBorderLeft).setLineStyle(wdLineStyleSingle);
    EXPECT_EQ(borders.Item(wdBorderLeft).LineWidth(), wdLineWidth150pt);
}

TEST(Faults, InjectedFailuresFireOnTheirTurn) {
    Application app = Application::create();
    plain(app, "a b");
    Selection sel = app.Selection();
    // The number counts the calls let through first: with 1 the first Execute succeeds and the
    // second raises. The failure is then used up, so the third runs normally, whether it finds
    // anything or not.
    testkit::failAfter(app, "Find.Execute", 1);
    sel.Find().setText("a");
    EXPECT_TRUE(sel.Find().Execute());
    EXPECT_EQ(test::errorText([&] { sel.Find().Execute(); }), "Injected failure of Find.Execute");
    EXPECT_EQ(errorOf([&] { sel.Find().Execute(); }), 0);  // once only
    // With 0 the very next call fails, and true keeps the failure in force for later calls until
    // clearFailures removes it.
    testkit::failAfter(app, "Selection.WholeStory", 0, true);
    EXPECT_NE(errorOf([&] { sel.WholeStory(); }), 0);
    EXPECT_NE(errorOf([&] { sel.WholeStory(); }), 0);
    testkit::clearFailures(app);
    EXPECT_EQ(errorOf([&] { sel.WholeStory(); }), 0);
}

}  // namespace
}  // namespace wordproc
