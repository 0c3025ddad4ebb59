// XLinkedDocument.writeLinked: the text of the document makeLinked hands back, whether the
// resource is written where it was loaded or from a document of its own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "linked_test_support.h"

namespace arcweave {
namespace {

using namespace arcweave::testing;

std::string writeLinkedText(const std::string& url, std::string* failure = nullptr) {
    auto linked = std::make_shared<XLinkedDocument>();
    linked->oLocation()->sComplexURL = url;
    std::string out;
    linked->writeLinked([&](std::string_view piece) { out.append(piece); });
    if (failure) *failure = linked->resourceLoadFailure();
    return out;
}

class WriteLinked : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) / ("arcweave-write." + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // Embedded on load by the documents below that link to it.
        write("part.xml", "<?xml version=\"1.0\"?>\n<part n=\"\xC3\xA9\">embedded</part>\n");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(WriteLinked, WritesWhatTheDocumentOfMakeLinkedWrites) {
    const std::string links = " xmlns:x=\"http://www.w3.org/1999/xlink\"";
    struct Row {
        const char* name;
        std::string text;
        std::string fragment;
    };
    const Row rows[] = {
        {"no declaration", "<doc a=\"\xC3\xA9\">text \xC3\xA9</doc>", ""},
        {"declaration without encoding",
         "<?xml version=\"1.0\"?>\n<!-- before --><doc a=\"\xC3\xA9\" b='\"'><!-- \xC3\xA9 --><?pi \xC3\xA9?>"
         "<![CDATA[\xC3\xA9]]>\xC3\xA9</doc>\n<!-- after -->",
         ""},
        // A document of its own writes attributes past ASCII as references; this one would not.
        {"declared encoding",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc a=\"\xC3\xA9\xF0\x9D\x80\xB2\">\xC3\xA9</doc>", ""},
        {"declared standalone", "<?xml version=\"1.0\" standalone=\"yes\"?>\n<doc a=\"\xC3\xA9\"/>", ""},
        {"namespaces", "<?xml version=\"1.0\"?>\n<p:doc xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:e p:a=\"1\"/><e/></p:doc>",
         ""},
        {"entities",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE doc [<!ELEMENT doc ANY><!ELEMENT b ANY><!ATTLIST doc a CDATA #IMPLIED>"
         "<!ENTITY e \"<b>\xC3\xA9</b>\"><!ENTITY t \"\xC3\xA9\">]>"
         "<doc a=\"&t;x\">&e;&t;</doc>",
         ""},
        {"fragment", "<?xml version=\"1.0\"?>\n<doc xmlns:q=\"urn:q\"><q:sec xml:id=\"s\" a=\"\xC3\xA9\"/></doc>",
         "#s"},
        {"links",
         "<?xml version=\"1.0\"?>\n<doc" + links +
             "><r x:type=\"simple\" x:href=\"#xpointer(/doc)\"/>"
             "<e x:type=\"simple\" x:href=\"part.xml\" x:show=\"embed\" x:actuate=\"onLoad\"/></doc>",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string url = write("doc.xml", row.text) + row.fragment;
        const std::string expected = normalised(linkUrl(url).xml());
        std::string failure;
        EXPECT_EQ(normalised(writeLinkedText(url, &failure)), expected);
        EXPECT_EQ(failure, "");
    }
}

TEST_F(WriteLinked, WritesNothingForADocumentThatCannotBeLoaded) {
    std::string failure;
    EXPECT_EQ(writeLinkedText(write("bad.xml", "<doc>"), &failure), "");
    EXPECT_TRUE(failure.starts_with("cannot load ")) << failure;
}

}  // namespace
}  // namespace arcweave
