// The script file beside the program, run by the project's script engine.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "benchmill/items.h"
#include "benchmill/tests/fixtures.h"
#include "platform/script/engine.h"
#include "xmlservice/scripting/bindings.h"

namespace benchmill {
namespace {

class ScriptFileTest : public ::testing::Test {
protected:
    // The bindings are registered before the script is added. A fatal failure here makes the
    // framework skip the test body, so no procedure is called on an engine without its code.
    void SetUp() override {
        xmlscript::registerBindings(engine);
        // Binary mode hands the script to the engine with its line ends unchanged.
        std::ifstream in(testing::sourceData().scriptFile, std::ios::binary);
        ASSERT_TRUE(in);
        engine.addCode(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // The framework builds a new fixture for each test, so no script state passes from one to the
    // next.
    script::Engine engine;
};

TEST_F(ScriptFileTest, BuildsTheSameItemsDocumentAsTheBench) {
    std::int32_t counter = 0;
    EXPECT_EQ(engine.run("BuildItemsString").toString(), itemsString(counter));
    auto built = xmlscript::unwrap(engine.run("BuildItemsDocument"));
    // Checked before xml() is called: the script's result might not unwrap to a document.
    ASSERT_FALSE(built.isNull());
    EXPECT_EQ(built.xml(), itemsDocument(counter).xml());
    EXPECT_EQ(engine.run("replaceSpecialChars", {script::Value(std::string(kSampleText))}).toString(),
              replaceSpecialChars(kSampleText));
}

TEST_F(ScriptFileTest, TheFourProceduresRunWithoutArguments) {
    for (const char* procedure : {"CheckBuildDocumentStringVarA", "CheckBuildDocumentStringVarB",
                                  "CheckBuildDocumentObjectVarA", "CheckBuildDocumentObjectVarB"}) {
        SCOPED_TRACE(procedure);
        // The procedures' results are not examined; running without an exception is enough.
        EXPECT_NO_THROW(engine.run(procedure));
    }
}

}  // namespace
}  // namespace benchmill
