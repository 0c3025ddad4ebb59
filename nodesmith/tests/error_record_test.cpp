// The error record, its XML text, the DOM code texts and the element-name check.
#include "nodesmith/tests/fixture.h"

namespace nodesmith::testing {
namespace {

TEST_F(NodesmithTest, ANewObjectHasAClearedRecordAndItsXml) {
    EXPECT_EQ(record(), kCleared);
    EXPECT_EQ(functions->GetErrorInfoXML(),
              "<ERROR object='CDomFunctions'>\r\n"
              "<NUMBER>0</NUMBER>\r\n"
              "<SOURCE></SOURCE>\r\n"
              "<DESCRIPTION></DESCRIPTION>\r\n"
              "<DOMERROR>NO_ERROR</DOMERROR>\r\n"
              "</ERROR>");
}

TEST_F(NodesmithTest, ErrorXmlCarriesTheRecordUnescaped) {
    Document document = loadDocument("<root><old/></root>");
    ASSERT_EQ(functions->AddCDATA(document, document.documentElement(), "x]]>y"), VFalse);
    EXPECT_EQ(functions->GetErrorInfoXML(),
              "<ERROR object='CDomFunctions'>\r\n"
              "<NUMBER>-1</NUMBER>\r\n"
              "<SOURCE>CDomFunctions.AddCDATA</SOURCE>\r\n"
              "<DESCRIPTION>Invalid character string: ']]>' </DESCRIPTION>\r\n"
              "<DOMERROR>INVALID_CHARACTER_ERR</DOMERROR>\r\n"
              "</ERROR>");

    // A service error whose description quotes a name holding markup characters.
    const component::Error refused = raisedBy([&] { document.createElement("a<b&c"); });
    ASSERT_NE(refused.description.find("a<b&c"), std::string::npos);
    ASSERT_EQ(functions->SearchAndReplaceElementType(document, document.documentElement(), "old", "a<b&c"), VFalse);
    EXPECT_EQ(functions->GetErrorInfoXML(),
              "<ERROR object='CDomFunctions'>\r\n"
              "<NUMBER>" +
                  std::to_string(refused.number) +
                  "</NUMBER>\r\n"
                  "<SOURCE>CDomFunctions.SearchAndReplaceElementType" +
                  refused.source +
                  "</SOURCE>\r\n"
                  "<DESCRIPTION>" +
                  refused.description +
                  "</DESCRIPTION>\r\n"
                  "<DOMERROR>UKNOWN</DOMERROR>\r\n"
                  "</ERROR>");
}

TEST_F(NodesmithTest, DomErrorTexts) {
    const struct {
        std::int32_t code;
        const char* text;
    } rows[] = {
        {0, "NO_ERROR"},
        {1, "INDEX_SIZE_ERR"},
        {2, "DOMSTRING_SIZE_ERR"},
        {3, "HIERARCHY_REQUEST_ERR"},
        {4, "WRONG_DOCUMENT_ERR"},
        {5, "INVALID_CHARACTER_ERR"},
        {6, "NO_DATA_ALLOWED_ERR"},
        {7, "NO_MODIFICATION_ERR"},
        {8, "NOT_FOUND_ERR"},
        {9, "NOT_SUPPORTED_ERR"},
        {10, "INUSE_ATTRIBUTE_ERR"},
        {11, "UKNOWN"},
        {99, "UKNOWN"},
        {-1, "UKNOWN"},
        {12, "UKNOWN"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(functions->DOMErrorToString(static_cast<DOMException>(row.code)), row.text);
    }
}

TEST_F(NodesmithTest, ValidateElementTypeIsWellFormednessOfAnEmptyElement) {
    const struct {
        const char* name;
        VBool expected;
    } rows[] = {
        {"item", VTrue},           {"p:item", VTrue}, {"item a='1'", VTrue},  // the loaded text is an empty element with an attribute
        {"1item", VFalse},         {"it em", VFalse}, {"", VFalse},          {"a/><b", VFalse},  // two roots
        {"a b='1' b='2'", VFalse},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(functions->ValidateElementType(row.name), row.expected);
    }
    EXPECT_EQ(record(), kCleared);  // never written
}

TEST_F(NodesmithTest, ValidateElementTypeFetchesNothingFromOutside) {
    // A tag name that smuggles in a document type with an external subset: the probe must not
    // read it. The subset is broken, so reading it would turn the answer to False.
    const std::string dtd = std::string(DOMKIT_SOURCE_DIR) + "/nodesmith/tests/fixtures/broken.dtd";
    EXPECT_EQ(functions->ValidateElementType("!DOCTYPE a SYSTEM '" + dtd + "'><a"), VTrue);
}

TEST_F(NodesmithTest, EachObjectHasItsOwnRecord) {
    auto other = createFunctions();
    Document document = loadDocument("<root/>");
    ASSERT_EQ(functions->AddComment(document, Node(), "c"), VFalse);
    EXPECT_EQ(recordOf(*other), kCleared);
    EXPECT_NE(record(), kCleared);
}

}  // namespace
}  // namespace nodesmith::testing
