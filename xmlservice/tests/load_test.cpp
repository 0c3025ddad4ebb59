// Loading: parse errors (the first one, with its position and line), empty and missing
// input, validation against the document's own DTD, external subsets, libxml2's limits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"
#include "xmlservice/url.h"

namespace xmlservice {
namespace {

using testing::fixture;
using testing::parsed;

// A malformed document with the first error it must report. Lines and positions count from 1, and
// srcText is the whole source line at fault, leading blanks included.
struct BadInput {
    const char* text;
    const char* reasonHas;
    long line;
    long linepos;
    const char* srcText;
};

TEST(ParseError, ReportsTheFirstErrorWithItsPlaceAndLine) {
    // The position is where the parser stood when it noticed the fault, not always where the fault
    // begins. In "  <b c='1' c='2'/>" the second c is at 12, but the repetition is known only
    // after its value, so 17 is the slash. The mismatched "</a>" is 4 characters long and reports
    // 5, just past it; "&undefined;" ends at 14 and reports 15.
    const BadInput rows[] = {
        // libxml2's last error here is "Extra content at the end of the document".
        {"<1a/>", "name was started with an invalid character", 1, 2, "<1a/>"},
        {"<a>\n  <b c='1' c='2'/>\n</a>", "Attribute c redefined", 2, 17, "  <b c='1' c='2'/>"},
        {"<a>\n<b>\n</a>", "Opening and ending tag mismatch", 3, 5, "</a>"},
        {"<a b/>", "Specification mandates value for attribute b", 1, 5, "<a b/>"},
        {"<a>&undefined;</a>", "Entity 'undefined' not defined", 1, 15, "<a>&undefined;</a>"},
        {"<a><.b/></a>", "name was started with an invalid character", 1, 5, "<a><.b/></a>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Document doc = Document::create();
        EXPECT_FALSE(doc.loadXML(row.text));
        ParseError e = doc.parseError();
        EXPECT_NE(e.errorCode, 0);
        // Only a part of the parser's own message is compared, while line, position and source
        // text must match exactly.
        EXPECT_NE(e.reason.find(row.reasonHas), std::string::npos) << e.reason;
        EXPECT_EQ(e.line, row.line);
        EXPECT_EQ(e.linepos, row.linepos);
        EXPECT_EQ(e.srcText, row.srcText);
    }
}

TEST(ParseError, SuccessClearsTheErrorAndFailureLeavesAnEmptyDocument) {
    // One object serves all the loads here, because the test is about what a load leaves behind
    // from the one before it.
    Document doc = Document::create();
    EXPECT_FALSE(doc.loadXML("<a>"));
    EXPECT_NE(doc.parseError().errorCode, 0);
    EXPECT_TRUE(doc.loadXML("<a/>"));
    EXPECT_EQ(doc.parseError().errorCode, 0);
    EXPECT_EQ(doc.parseError().reason, "");
    // This load follows a successful one, so the checks below show that the tree of "<a/>" is gone
    // and that no half-built tree of the failed text takes its place.
    EXPECT_FALSE(doc.loadXML("<a><b></a>"));
    EXPECT_TRUE(doc.documentElement().isNull());
    EXPECT_FALSE(doc.hasChildNodes());
}

TEST(Load, EmptyAndMissingInputFailWithAReason) {
    Document doc = Document::create();
    // The tests here that call load turn async off first, since they check its result, the error
    // and the tree right after the call.
    doc.setAsync(false);
    EXPECT_FALSE(doc.loadXML(""));
    EXPECT_NE(doc.parseError().errorCode, 0);
    EXPECT_FALSE(doc.parseError().reason.empty());

    EXPECT_FALSE(doc.load(fixture("no-such-file.xml")));
    EXPECT_NE(doc.parseError().reason.find("No such file"), std::string::npos) << doc.parseError().reason;
    // The error carries the path just as it was passed, even though nothing could be opened there.
    EXPECT_EQ(doc.parseError().url, fixture("no-such-file.xml"));

    // The temporary directory exists, so this is a different case from the missing file above and
    // has to give its own reason.
    EXPECT_FALSE(doc.load(::testing::TempDir()));
    EXPECT_NE(doc.parseError().reason.find("is a folder"), std::string::npos) << doc.parseError().reason;

    EXPECT_FALSE(doc.load("ftp://example.invalid/a.xml"));
    EXPECT_NE(doc.parseError().errorCode, 0);
}

TEST(Load, FileErrorsCarryTheFileLineAndUrl) {
    Document doc = Document::create();
    doc.setAsync(false);
    // The same file is loaded twice with only this option changed, which shows that its faults are
    // of validity and not of well-formedness.
    doc.setValidateOnParse(false);
    EXPECT_TRUE(doc.load(fixture("invalid.xml")));  // well formed: loads without validation
    EXPECT_EQ(doc.parseError().errorCode, 0);
    doc.setValidateOnParse(true);
    EXPECT_FALSE(doc.load(fixture("invalid.xml")));
    ParseError e = doc.parseError();
    EXPECT_NE(e.reason.find("No declaration for element pet"), std::string::npos) << e.reason;  // the first fault
    EXPECT_EQ(e.line, 8);
    EXPECT_EQ(e.srcText, "  <pet>Rex</pet>");
    EXPECT_EQ(e.url, fixture("invalid.xml"));
    // The document keeps the address of the file although the load failed, the same one the error
    // reports.
    EXPECT_EQ(doc.url(), fixture("invalid.xml"));
}

TEST(Load, ValidatesOnlyDocumentsThatHaveADtd) {
    struct Row {
        const char* text;
        bool validate;
        bool loads;
    };
    // Several texts appear twice with only validate changed. "<a>text</a>" breaks its EMPTY
    // declaration, so it fails with validation and loads without. A text with no DOCTYPE loads
    // even with validation on, as there is nothing to validate it against.
    const Row rows[] = {
        {"<free>no DTD at all</free>", true, true},
        // A DTD that declares only entities is a DTD all the same: its root is undeclared.
        {"<!DOCTYPE r [<!ENTITY e 'only entities'>]><r>&e;</r>", true, false},
        {"<!DOCTYPE r [<!ENTITY e 'only entities'>]><r>&e;</r>", false, true},
        {"<!DOCTYPE r [<!ENTITY % p '<!-- nothing -->'>]><r/>", true, false},
        {"<p:item/>", true, true},  // an undeclared prefix stays part of the name
        {"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>", true, true},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a>text</a>", true, false},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a>text</a>", false, true},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a id ID #IMPLIED>]><a id='x1'/>", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Document doc = Document::create();
        doc.setValidateOnParse(row.validate);
        EXPECT_EQ(doc.loadXML(row.text), row.loads) << doc.parseError().reason;
    }
}

TEST(Load, ResolveExternalsDecidesWhetherTheExternalSubsetIsRead) {
    // Neither validation nor the resolving of externals is set here, so the first two loads run
    // with the defaults of a new document, and the refusal of external_invalid.xml depends on
    // them.
    Document doc = Document::create();
    doc.setAsync(false);
    ASSERT_TRUE(doc.load(fixture("external.xml"))) << doc.parseError().reason;
    EXPECT_EQ(doc.nodeFromID("b1").text(), "Tides");  // the ID comes from the external DTD
    EXPECT_FALSE(doc.load(fixture("external_invalid.xml")));

    // The option counts for the loads that follow on the same object. The file refused just above
    // now loads, with validation left as it was.
    doc.setResolveExternals(false);
    ASSERT_TRUE(doc.load(fixture("external_invalid.xml"))) << doc.parseError().reason;
    ASSERT_TRUE(doc.load(fixture("external.xml")));
    // Without the external DTD no declaration makes the attribute an ID, so the lookup that found
    // "Tides" earlier now gives a null node. It also shows that no ID of the earlier load is left
    // over.
    EXPECT_TRUE(doc.nodeFromID("b1").isNull());
}

TEST(Load, FileUrlsLoadLikePaths) {
    Document doc = Document::create();
    doc.setAsync(false);
    // Plain joining gives a proper URL only for a path that begins with a slash and needs no
    // escaping. Paths with other characters go through fileUrlFromPath, as in the test of folder
    // names further down.
    std::string url = "file://" + fixture("persons.xml");
    ASSERT_TRUE(doc.load(url)) << doc.parseError().reason;
    EXPECT_EQ(doc.documentElement().nodeName(), "people");
    // The address is kept in the form the caller gave, not turned into a path.
    EXPECT_EQ(doc.url(), url);
}

TEST(Load, AFileUrlOfAnotherHostIsRefusedWhereverItIsNamed) {
    const std::string persons = fixture("persons.xml");
    const std::string other = "file://otherhost" + persons;
    for (const std::string& local : {"file://localhost" + persons, "file://LocalHost" + persons, "file:" + persons}) {
        Document doc = Document::create();
        doc.setAsync(false);
        EXPECT_TRUE(doc.load(local)) << local << ": " << doc.parseError().reason;
    }
    for (bool async : {false, true}) {
        Document doc = Document::create();
        doc.setAsync(async);
        EXPECT_FALSE(doc.load(other));
        EXPECT_EQ(doc.parseError().reason, "The resource " + other + " is on another host");
        EXPECT_EQ(doc.parseError().url, other);
    }
    // Nor as an entity or a DTD of a local document, nor as a save's target.
    const std::string text = "<!DOCTYPE r [<!ENTITY e SYSTEM '" + other + "'>]><r>&e;</r>";
    Document doc = Document::create();
    doc.setAsync(false);
    doc.setValidateOnParse(false);
    EXPECT_FALSE(doc.loadXML(text));
    EXPECT_EQ(doc.parseError().reason, "The resource " + other + " is on another host");
    try {
        parsed("<r/>").save("file://otherhost/tmp/x.xml");
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        EXPECT_EQ(e.description,
                  "The document could not be saved to file://otherhost/tmp/x.xml: the file is on another host");
    }
}

TEST(Load, KeepsEntityReferencesAsNodes) {
    Document doc = Document::create();
    doc.setAsync(false);
    ASSERT_TRUE(doc.load(fixture("persons.xml"))) << doc.parseError().reason;
    Node person = doc.documentElement().firstChild();
    // The two children are the text "Ann of " and the reference. The reference is not merged into
    // the text before it, and the checks below rely on it being the last child.
    ASSERT_EQ(person.childNodes().length(), 2);
    Node ref = person.lastChild();
    EXPECT_EQ(ref.nodeType(), node_type::entityReference);
    EXPECT_EQ(ref.nodeName(), "co");
    EXPECT_EQ(ref.text(), "Northwind Ltd");
    // Reading text goes through the reference to what it stands for, while xml writes the
    // reference itself. Both views come from the same node.
    EXPECT_EQ(person.text(), "Ann of Northwind Ltd");
    EXPECT_EQ(ref.xml(), "&co;");
    EXPECT_EQ(ref.definition().nodeType(), node_type::entity);
    // Default attributes of the DTD are filled in.
    EXPECT_EQ(person.nextSibling().getAttribute("role"), "crew");
}

TEST(Limits, EntityExpansionBombIsRefused) {
    std::string text = "<!DOCTYPE bomb [<!ENTITY e0 \"ha\">";
    // Each entity refers ten times to the one before it: e1 stands for 10 times "ha", e2 for 100
    // times, and e11 for 10 to the power of 11 times, which is 200 billion characters from a
    // document of less than a kilobyte.
    for (int i = 1; i < 12; ++i) {
        text += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) text += "&e" + std::to_string(i - 1) + ";";
        text += "\">";
    }
    text += "]><bomb>&e11;</bomb>";
    Document doc = Document::create();
    // Only the refusal and a nonzero code are asked for, not a certain message.
    EXPECT_FALSE(doc.loadXML(text));
    EXPECT_NE(doc.parseError().errorCode, 0);
}

std::string nested(int depth) {
    std::string text;
    // Each level costs 7 characters, 3 for "<d>" and 4 for "</d>". The cast keeps the product in
    // the unsigned type that reserve takes.
    text.reserve(static_cast<std::size_t>(depth) * 7);
    for (int i = 0; i < depth; ++i) text += "<d>";
    for (int i = 0; i < depth; ++i) text += "</d>";
    return text;
}

TEST(Limits, DeepNestingUpToTheLimitWorksAndBeyondIsRefused) {
    Document doc = Document::create();
    ASSERT_TRUE(doc.loadXML(nested(5000))) << doc.parseError().reason;
    // Everything that walks the tree must survive the depth the service accepts.
    EXPECT_EQ(doc.selectNodes("//").length(), 5000);
    // 5000 levels are 35000 characters. The innermost "<d></d>" is written as "<d/>", 3 fewer, and
    // the line end adds 1, which makes 34998.
    EXPECT_EQ(doc.xml().size(), nested(5000).size() - 3 + 1);  // innermost is <d/>, then a line end
    // Cloning, searching the clone and collecting its text each go down all the levels again. The
    // count of 5000 includes the copy itself, since it is the outermost d.
    Node copy = doc.documentElement().cloneNode(true);
    EXPECT_EQ(copy.selectNodes("//d").length(), 5000);
    EXPECT_EQ(doc.documentElement().text(), "");

    // The object still holds the deep tree of the load before, so this also replaces that tree
    // while refusing a text ten times deeper than the limit.
    EXPECT_FALSE(doc.loadXML(nested(100000)));
    EXPECT_EQ(doc.parseError().reason, "The document nests elements deeper than the limit of 10000 levels.");
}

TEST(Load, PreserveWhiteSpaceKeepsOrDropsBlankText) {
    // The blank runs before b, between b and c, and after c make three text nodes, so a has 2
    // children without them and 5 with them. The blank inside c is no child of a and changes
    // neither count.
    const char* text = "<a>\n  <b>x</b>\n  <c> </c>\n</a>";
    EXPECT_EQ(parsed(text, false).documentElement().childNodes().length(), 2);
    EXPECT_EQ(parsed(text, true).documentElement().childNodes().length(), 5);
}

TEST(Load, DocumentXmlKeepsTheDeclarationWhenThereIsOne) {
    // The output does not copy the layout of the source: a line end follows the declaration, the
    // comment and the root even where the source has none, and single quotes of the declaration
    // come back as double ones.
    EXPECT_EQ(parsed("<?xml version=\"1.0\"?><a/>").xml(), "<?xml version=\"1.0\"?>\n<a/>\n");
    EXPECT_EQ(parsed("<a/>").xml(), "<a/>\n");
    EXPECT_EQ(parsed("<?xml version='1.0' standalone='yes'?>\n<!--c--><a/>").xml(),
              "<?xml version=\"1.0\" standalone=\"yes\"?>\n<!--c-->\n<a/>\n");
}

}  // namespace
}  // namespace xmlservice

namespace xmlservice {
namespace {

TEST(Load, ResolveExternalsReadsExternalEntitiesAndRefusesLoops) {
    Document doc = Document::create();
    doc.setAsync(false);
    ASSERT_TRUE(doc.load(testing::fixture("entities.xml"))) << doc.parseError().reason;
    Node ref = doc.documentElement().firstChild();
    EXPECT_EQ(ref.nodeType(), node_type::entityReference);
    EXPECT_EQ(ref.firstChild().nodeName(), "para");
    EXPECT_EQ(doc.documentElement().text(), "From the chapter file.");
    EXPECT_EQ(doc.xml(),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE book [\n<!ELEMENT book ANY>\n<!ELEMENT para (#PCDATA)>\n"
              "<!ENTITY ch SYSTEM \"chapter.ent\">\n]>\n"
              "<book>&ch;</book>\n");

    EXPECT_FALSE(doc.load(testing::fixture("entity_loop.xml")));
    EXPECT_NE(doc.parseError().reason.find("entity reference loop"), std::string::npos) << doc.parseError().reason;

    doc.setResolveExternals(false);
    ASSERT_TRUE(doc.load(testing::fixture("entities.xml")));
    EXPECT_EQ(doc.documentElement().text(), "");
    ASSERT_TRUE(doc.load(testing::fixture("entity_loop.xml")));  // nothing read, nothing loops
}

}  // namespace
}  // namespace xmlservice

namespace xmlservice {
namespace {

// A document with its DTD and an external entity beside it, in a folder of the given name.
std::string writePlay(const std::string& folderName) {
    // The process id keeps test runs that share the temporary directory apart. The folder stays on
    // disk until the calling test removes it.
    std::string folder = ::testing::TempDir() + "xmlservice_" + std::to_string(::getpid()) + "_" + folderName;
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of its statement, so each file is complete
    // before the next one is written and before any load reads it. The system names are relative,
    // so they can only be found from the folder of the file that holds them.
    std::ofstream(folder + "/play.dtd") << "<!ELEMENT PLAY (PERSONA+)>\n<!ELEMENT PERSONA (#PCDATA)>\n"
                                           "<!ENTITY cast SYSTEM 'cast.ent'>\n";
    std::ofstream(folder + "/cast.ent") << "<PERSONA>HAMLET</PERSONA>";
    std::ofstream(folder + "/play.xml") << "<?xml version='1.0'?>\n<!DOCTYPE PLAY SYSTEM 'play.dtd'>\n"
                                           "<PLAY><PERSONA>OPHELIA</PERSONA>&cast;</PLAY>\n";
    return folder + "/play.xml";
}

TEST(Load, FoldersWithSpacesHashesPercentsAndUnicodeKeepTheirDtdAndEntities) {
    // Each name has characters that mean something else in a URL: "#" would start a fragment and
    // "?" a query, and "%25" would decode to "%" if a plain path were taken for an escaped one.
    // The bytes in the fourth name are UTF-8.
    for (const char* name : {"real sp", "real#1", "100%25 done %", "caf\xC3\xA9 \xE6\x97\xA5", "a?b;c"}) {
        SCOPED_TRACE(name);
        std::string path = writePlay(name);
        // The path is passed raw and the URL escaped. Both have to lead to the same files, and url
        // must give back the form that was used.
        for (const std::string& where : {path, fileUrlFromPath(path)}) {
            Document doc = Document::create();
            doc.setAsync(false);
            ASSERT_TRUE(doc.load(where)) << where << ": " << doc.parseError().reason;
            // OPHELIA is in the document itself, while HAMLET comes from cast.ent, which is
            // declared only in play.dtd. The joined text therefore proves that both files beside
            // the document were found.
            EXPECT_EQ(doc.documentElement().text(), "OPHELIAHAMLET");
            EXPECT_EQ(doc.url(), where);
        }
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }
}

TEST(Load, AMissingOrMalformedExternalEntityIsAnErrorWhenExternalsAreResolved) {
    std::string path = writePlay("entities");
    std::string folder = std::filesystem::path(path).parent_path().string();
    Document doc = Document::create();
    doc.setAsync(false);
    // With validation off, the failures below come from reading the entity and not from the
    // content model of PLAY.
    doc.setValidateOnParse(false);
    std::filesystem::remove(folder + "/cast.ent");
    EXPECT_FALSE(doc.load(path));
    EXPECT_NE(doc.parseError().reason.find("cast.ent could not be read"), std::string::npos) << doc.parseError().reason;

    // The file exists again, but its end tag does not match its start tag. Opening the stream anew
    // replaces the earlier content.
    std::ofstream(folder + "/cast.ent") << "<PERSONA>HAMLET</PERS>";
    EXPECT_FALSE(doc.load(path));
    EXPECT_NE(doc.parseError().errorCode, 0);
    EXPECT_FALSE(doc.parseError().reason.empty());

    std::ofstream(folder + "/cast.ent") << "<PERSONA>HAMLET</PERSONA><?xml version='1.0'?>";
    EXPECT_FALSE(doc.load(path));  // a text declaration only at the start

    doc.setResolveExternals(false);  // nothing read, nothing missing
    // The malformed cast.ent is still on disk, so success shows that the file is not looked at.
    EXPECT_TRUE(doc.load(path)) << doc.parseError().reason;
    std::filesystem::remove_all(folder);
}

TEST(Load, ValidityErrorsOfTheDtdAndOfAttributeValuesFailAValidatingLoad) {
    struct Row {
        const char* text;
        const char* reasonHas;  // "" when the document is valid
    };
    // The IDs in the last two rows are written as "&v;". The replaced value x1 is a name and
    // valid; 1x begins with a digit and is not.
    const Row rows[] = {
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ELEMENT a ANY>]><a/>", "Redefinition of element a"},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b|b)*><!ELEMENT b EMPTY>]><a/>", "b"},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a i ID #IMPLIED j ID #IMPLIED>]><a/>", "ID"},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a r IDREF #IMPLIED>]><a r='nowhere'/>", "nowhere"},
        // The value is checked once its entity reference is replaced.
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a id ID #IMPLIED><!ENTITY v 'x1'>]><a id='&v;'/>", ""},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a id ID #IMPLIED><!ENTITY v '1x'>]><a id='&v;'/>", "id"},
    };
    // With resolveExternals False the document is validated once it is parsed: the same verdicts.
    for (bool resolve : {true, false})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.text) + (resolve ? "" : " (resolveExternals False)"));
            Document doc = Document::create();
            doc.setResolveExternals(resolve);
            // An empty reasonHas stands for a valid document, so one field gives both the verdict
            // and the text to look for.
            bool valid = *row.reasonHas == 0;
            EXPECT_EQ(doc.loadXML(row.text), valid) << doc.parseError().reason;
            if (!valid) {
                EXPECT_NE(doc.parseError().reason.find(row.reasonHas), std::string::npos) << doc.parseError().reason;
            }
            // The same text must load once validation is off, which proves that each fault is one
            // of validity. A row that is not well formed would fail here.
            doc.setValidateOnParse(false);
            EXPECT_TRUE(doc.loadXML(row.text)) << doc.parseError().reason;
        }
}

// With resolveExternals False the document is validated once it is parsed, against tables of
// IDs and references made at its size.
TEST(Load, ValidationAfterTheParseChecksIdsAndReferences) {
    const std::string dtd =
        "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b id ID #IMPLIED r IDREFS #IMPLIED>]>";
    struct Row {
        std::string body;
        const char* reasonHas;  // "" when the document is valid
    };
    std::string many = "<a>";
    // Element i has the ID n(i) and refers to n(4999-i), so the first refers to the last, n4999.
    // The first half of the references point forward, and they can be settled only when all IDs
    // are known.
    for (int i = 0; i < 5000; ++i) many += "<b id='n" + std::to_string(i) + "' r='n" + std::to_string(4999 - i) + "'/>";
    const Row rows[] = {
        {"<a><b r='y x'/><b id='x'/><b id='y'/></a>", ""},
        {"<a><b id='x'/><b id='x'/></a>", "x"},
        {"<a><b r='x nowhere'/><b id='x'/></a>", "nowhere"},
        {many + "</a>", ""},
        {many + "<b id='n17'/></a>", "n17"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.substr(0, 80));
        Document doc = Document::create();
        // This setting is what moves validation to after the parse, the path this test is about.
        doc.setResolveExternals(false);
        bool valid = *row.reasonHas == 0;
        EXPECT_EQ(doc.loadXML(dtd + row.body), valid) << doc.parseError().reason;
        if (!valid) {
            EXPECT_NE(doc.parseError().reason.find(row.reasonHas), std::string::npos) << doc.parseError().reason;
            // A refused document has no tree, so the ID lookup below is for the valid rows alone.
            continue;
        }
        // The length tells the two valid rows apart: the small body has the ID y, the generated
        // one n4321. Finding them shows that the IDs can still be looked up after this kind of
        // validation.
        Node found = doc.nodeFromID(row.body.size() > 1000 ? "n4321" : "y");
        ASSERT_FALSE(found.isNull());
        EXPECT_EQ(found.getAttribute("id").value_or(""), row.body.size() > 1000 ? "n4321" : "y");
    }
}

}  // namespace
}  // namespace xmlservice

namespace xmlservice {
namespace {

struct VerdictRow {
    std::string text;
    const char* reasonHas;  // "" when the document loads
    long line = 0;          // of the error, when not 0
};

// Loads each row's text with the given options and checks the verdict and its reason.
void expectVerdicts(const std::vector<VerdictRow>& rows, bool validate, bool preserveWhiteSpace = false) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Document doc = Document::create();
        doc.setValidateOnParse(validate);
        doc.setPreserveWhiteSpace(preserveWhiteSpace);
        const bool loads = *row.reasonHas == 0;
        EXPECT_EQ(doc.loadXML(row.text), loads) << doc.parseError().reason;
        if (loads) continue;
        EXPECT_EQ(doc.parseError().reason.find(row.reasonHas), 0u) << doc.parseError().reason;
        if (row.line) {
            EXPECT_EQ(doc.parseError().line, row.line);
        }
    }
}

// Declarations read from a parameter entity of the internal subset are external markup
// declarations, as those of the external subset are.
std::string standalone(const std::string& fromEntity, const std::string& content, const char* yes = "yes") {
    return "<?xml version='1.0' standalone='" + std::string(yes) + "'?>\n<!DOCTYPE a [<!ENTITY % d \"" + fromEntity +
           "\"> %d;]>\n" + content;
}

TEST(Load, StandaloneDocumentsMayNotRelyOnExternalDeclarations) {
    const char* types = "<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b t NMTOKEN #IMPLIED>";
    // The rows differ in whether the outside declaration changes what the document says. An
    // NMTOKEN value ' x ' is normalized to 'x', and "<a/>" gains t='v', so both rely on it; "<a
    // t='v'/>" writes the value itself and does not. With standalone "no" the same normalization
    // is allowed.
    const std::vector<VerdictRow> rows = {
        {standalone(types, "<a><b t=' x '/></a>"), "standalone: t on b value had to be normalized", 3},
        {standalone(types, "<a><b t='x&#32;'/></a>"), "standalone: t on b value had to be normalized"},
        {standalone(types, "<a><b t=' x '/></a>", "no"), ""},
        {standalone("<!ELEMENT a ANY><!ATTLIST a t CDATA 'v'>", "<a/>"),
         "standalone: attribute t on a defaulted from a declaration outside the document", 3},
        {standalone("<!ELEMENT a ANY><!ATTLIST a t CDATA 'v'>", "<a t='v'/>"), ""},
        {standalone(types, "<a>\n  <b/>\n</a>"), "standalone: element a, declared with element content outside"},
        {standalone(types, "<a><b/></a>"), ""},
        // Declared in the internal subset itself: nothing external to rely on.
        {"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY>"
         "<!ATTLIST b t NMTOKEN 'v'>]><a>\n  <b t=' x '/><b/>\n</a>",
         ""},
    };
    expectVerdicts(rows, true);
    expectVerdicts({rows[6]}, true, true);  // white space kept in the tree counts the same
    // Each row is copied because its expectation is changed. With validation off every one of
    // these texts loads, as relying on outside declarations is a fault of validity.
    for (VerdictRow row : rows) {
        row.reasonHas = "";
        expectVerdicts({row}, false);
    }
}

TEST(Load, ValidityRulesOfContentNamesAndDefaults) {
    const std::string content = "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b (#PCDATA)>";
    const std::string idTypes =
        "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a id ID #IMPLIED r IDREFS #IMPLIED "
        "c CDATA #IMPLIED>]>";
    const std::string defaults =
        "<!DOCTYPE a [<!ELEMENT a ANY><!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>"
        "<!ATTLIST a e ENTITY 'missing'>]>";
    const std::vector<VerdictRow> rows = {
        // A character reference is character data, also to white space and from an entity.
        {content + "]>\n<a><b/>&#32;<b/></a>", "Element a has element content, where a character reference", 2},
        {content + "<!ENTITY s '&#38;#32;'>]><a><b/>&s;</a>", "Element a has element content, where the character"},
        {content + "<!ENTITY s '<b>&#38;#38;</b>'>]><a>&s;<b>&#32;</b></a>", ""},
        // Values of the name types are names without a colon.
        {idTypes + "<a id='x:y'/>",
         "The value \"x:y\" of attribute id of element a holds a colon, which namespaces do not allow in a value "
         "of type ID"},
        {idTypes + "<a id='x' r='x p:q'/>", "The value \"x p:q\" of attribute r"},
        {idTypes + "<a id='x' c='p:q'/>", ""},
        // xmlns:xml is an attribute like any other: declared, or the document is invalid.
        {"<!DOCTYPE x [<!ELEMENT x EMPTY>]><x xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
         "No declaration for attribute xmlns:xml of element x"},
        {"<!DOCTYPE x [<!ELEMENT x EMPTY><!ATTLIST x xmlns:xml CDATA #IMPLIED>]>"
         "<x xmlns:xml='http://www.w3.org/XML/1998/namespace'/>",
         ""},
        // A default that names no entity counts only where an element takes it.
        {defaults + "<a e='u'/>", ""},
        {defaults + "<a><a e='u'/></a>", "ENTITY attribute e reference an unknown entity \"missing\""},
        {defaults + "<a e='missing'/>", "ENTITY attribute e reference an unknown entity \"missing\""},
    };
    expectVerdicts(rows, true);
    for (VerdictRow row : rows) {
        row.reasonHas = "";
        expectVerdicts({row}, false);
    }
}

TEST(Load, NamespaceRulesOfNamesAndNamespaceNames) {
    const std::vector<VerdictRow> rows = {
        {"<a:b:c xmlns:a='urn:a'/>", "The name a:b:c holds more than one colon, which namespaces do not allow"},
        {"<r xmlns:a='urn:a'>\n<s a:b:c='1'/></r>", "The name a:b:c holds more than one colon", 2},
        {"<r xmlns:='urn:a'/>", "The namespace declaration xmlns: names no prefix"},
        {"<r xmlns:xml='urn:other'/>", "xml namespace prefix mapped to wrong URI"},
        {"<r xmlns:p='http://www.w3.org/XML/1998/namespace'/>", "xml namespace URI mapped to wrong prefix"},
        {"<r xmlns:xmlns='urn:a'/>", "redefinition of the xmlns prefix is forbidden"},
        // Two prefixes of one namespace, one written with a reference: one attribute twice.
        {"<!DOCTYPE r [<!ENTITY t '~'>]><r xmlns:a='urn:~w' xmlns:b='urn:&t;w'><s a:i='1' b:i='2'/></r>",
         "Namespaced Attribute i in 'urn:~w' redefined"},
        // A colon at the start or the end of a name, and in PI targets and entity names, is kept.
        {"<:r/>", ""},
        {"<r: a:='1'/>", ""},
        {"<!DOCTYPE r [<!ELEMENT r EMPTY><!ENTITY e:f 'x'>]><?p:q data?><r/>", ""},
    };
    // The same verdicts are expected with validation off and on, so a breach of these rules is
    // fatal by itself. The last row declares its root EMPTY so that it is valid in the second
    // round too.
    expectVerdicts(rows, false);
    expectVerdicts(rows, true);
}

TEST(Load, ANamespaceNameWrittenWithReferencesIsTheTextTheyStandFor) {
    Document doc = testing::parsed(
        "<!DOCTYPE r [<!ENTITY t '~'>]>"
        "<r xmlns='urn:&t;d' xmlns:b='http://e.org/&t;w?x=1&amp;y=2'><b:x/><y/></r>");
    EXPECT_EQ(doc.documentElement().firstChild().namespaceURI(), "http://e.org/~w?x=1&y=2");
    EXPECT_EQ(doc.documentElement().lastChild().namespaceURI(), "urn:~d");
    doc.setProperty("SelectionLanguage", "XPath");
    doc.setProperty("SelectionNamespaces", "xmlns:w='http://e.org/~w?x=1&y=2'");
    EXPECT_EQ(doc.selectNodes("//w:x").length(), 1);
}

// A file of the given bytes, removed with the object.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes) {
        // The counter gives each object of this process its own file, and the process id separates
        // processes that run at the same time.
        static int count = 0;
        path = ::testing::TempDir() + "xmlservice_bom_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
        // Binary mode keeps the bytes as given, which matters for byte order marks and the zero
        // bytes of UTF-16.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(path); }
};

// The text in UTF-16, big- or little-endian, after its byte order mark.
std::string utf16(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each ASCII character becomes one two-byte unit with a zero byte on the side of the high
    // half: "<" is 00 3C big-endian and 3C 00 little-endian. The braces build the string from two
    // characters, so the zero byte is kept and does not end it. Other characters would need a real
    // conversion.
    for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

TEST(Load, AByteOrderMarkThatContradictsTheDeclaredEncodingIsAFatalError) {
    struct Row {
        std::string bytes;
        const char* reason;  // "" when the file loads
    };
    // A mark alone, or one that agrees with the declared encoding, is accepted; only a
    // disagreement is refused. The declaration has to be readable in the encoding of the mark for
    // the two to be compared, hence the row in UTF-16 that names utf-8.
    const Row rows[] = {
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='iso-8859-1'?><r/>",
         "The document starts with the byte order mark of UTF-8, which contradicts the encoding its XML declaration "
         "names (iso-8859-1)."},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><r/>", ""},
        {"\xEF\xBB\xBF<?xml version='1.0'?><r/>", ""},
        {utf16("<?xml version='1.0' encoding='utf-8'?><r/>", true),
         "The document starts with the byte order mark of UTF-16, which contradicts the encoding its XML declaration "
         "names (utf-8)."},
        {utf16("<?xml version='1.0' encoding='UTF-16'?><r/>", false), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // The file lives until the end of this round, past the load and the checks, and is then
        // removed even when an expectation fails.
        TempFile file(row.bytes);
        Document doc = Document::create();
        doc.setAsync(false);
        const bool loads = *row.reason == 0;
        EXPECT_EQ(doc.load(file.path), loads) << doc.parseError().reason;
        if (loads) continue;
        EXPECT_EQ(doc.parseError().reason, row.reason);
        EXPECT_EQ(doc.parseError().line, 1);
    }
}

TEST(Load, TheDocumentsOwnListsFollowANewLoad) {
    for (bool freeThreaded : {false, true}) {
        SCOPED_TRACE(freeThreaded);
        Document doc = freeThreaded ? Document::createFreeThreaded() : Document::create();
        doc.setAsync(false);
        ASSERT_TRUE(doc.loadXML("<!--c--><a><b/></a>"));
        NodeList children = doc.childNodes();
        NodeList elements = doc.getElementsByTagName("*");
        EXPECT_EQ(children.length(), 2);
        EXPECT_EQ(elements.length(), 2);
        ASSERT_TRUE(doc.loadXML("<c/>"));  // no node of the first tree was handed out: it is freed
        EXPECT_EQ(children.length(), 1);
        EXPECT_EQ(children.item(0).nodeName(), "c");
        EXPECT_EQ(elements.length(), 1);
        doc.appendChild(doc.createComment("after"));
        EXPECT_EQ(children.length(), 2);
        EXPECT_EQ(children.item(1).nodeName(), "#comment");
    }
}

}  // namespace
}  // namespace xmlservice
