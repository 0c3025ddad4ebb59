// The sample documents of examples/ that the README points users to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "xmlservice/document.h"

namespace {

namespace fs = std::filesystem;

TEST(Examples, EveryDocumentLoadsAndHasNodes) {
    std::vector<fs::path> documents;
    for (const auto& entry : fs::directory_iterator(fs::path(DOMKIT_SOURCE_DIR) / "examples"))
        if (entry.is_regular_file() && entry.path().extension() == ".xml") documents.push_back(entry.path());
    std::sort(documents.begin(), documents.end());
    // Without this, a folder with no documents would pass, as the loop below would never run.
    ASSERT_FALSE(documents.empty());
    for (const fs::path& path : documents) {
        // Adds the file's name to each failure inside the loop.
        SCOPED_TRACE(path.filename().string());
        xmlservice::Document doc = xmlservice::Document::create();
        doc.setAsync(false);
        // A failed load ends the whole test, so the documents sorted after it are not tried; the
        // two checks below let the loop go on.
        ASSERT_TRUE(doc.load(path.string())) << "line " << doc.parseError().line << ": " << doc.parseError().reason;
        EXPECT_FALSE(doc.documentElement().isNull());
        EXPECT_GT(doc.selectNodes("//").length(), 0);
    }
}

}  // namespace
