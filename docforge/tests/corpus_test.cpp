// Real documents: every readable file of the shared corpus converts into well-formed XML
// that keeps its words.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "docforge/tests/helpers.h"

namespace docforge::testing {
namespace {

namespace fs = std::filesystem;
using namespace wordproc;

// The corpus lies next to the source tree and not inside it, so it can be absent.
const fs::path kCorpus = fs::path(DOMKIT_SOURCE_DIR) / ".." / "shared" / "corpus" / "docx";

// A word is an unbroken run of ASCII letters, digits and bytes from 0x80 up, which keeps multibyte
// UTF-8 characters whole. Markup characters separate words, so escaping cannot alter one: "R&D 12"
// gives R, D and 12.
std::set<std::string> wordsOf(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be stored.
    for (char ch : text + " ") {
        // isalnum is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
        const auto u = static_cast<unsigned char>(ch);
        if (std::isalnum(u) || u >= 0x80) {
            word += ch;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    return words;
}

// The first fatal error libxml2 finds in the text, or "" when it is well formed.
std::string parseFailure(const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "rendering.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) {
        xmlFreeDoc(doc);
        return {};
    }
    // The error record can be missing or carry no message, so a fixed text stands in; the result
    // is then never empty for a failed parse.
    const ::xmlError* e = xmlGetLastError();
    return e && e->message ? "line " + std::to_string(e->line) + ": " + e->message : "not well formed";
}

TEST(Corpus, EveryGoodDocumentConvertsToWellFormedXmlAndKeepsItsWords) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "skipped: ../shared/corpus/docx absent (" << kCorpus << ")";
    int converted = 0;
    for (const auto& entry : fs::directory_iterator(kCorpus)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".docx" || name.rfind("bad-", 0) == 0) continue;
        SCOPED_TRACE(name);
        Application app = Application::create();
        Document doc = app.Documents().Open(entry.path().string());
        const std::set<std::string> words = wordsOf(doc.Content().Text());
        auto convert = newConvert();
        ASSERT_EQ(convert->AssignDocument(app, doc.ActiveWindow().Caption()), component::VTrue);
        ASSERT_EQ(convert->ConvertToXML(), component::VTrue);
        const std::string out = doc.Content().Text();
        EXPECT_EQ(out.rfind(kHead, 0), 0u);
        EXPECT_EQ(parseFailure(out), "") << out;
        for (const std::string& word : words) EXPECT_NE(out.find(word), std::string::npos) << word;
        ++converted;
    }
    EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace docforge::testing
