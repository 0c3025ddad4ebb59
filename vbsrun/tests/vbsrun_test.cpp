// vbsrun: running a procedure of a script file, printing its result, and its errors and options.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/script/engine.h"
#include "vbsrun/result_print.h"

namespace {

struct Result {
    int status;
    std::string out;
};

Result vbsrun(const std::string& args) {
    std::string cmd = std::string(DOMKIT_BINARY_DIR) + "/bin/vbsrun " + args + " 2>&1";
    Result r{0, {}};
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string writeScript(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

TEST(Vbsrun, RunsAProcedureAndPrintsItsResult) {
    std::string file = writeScript("ok.vbs",
                                   "Function Add(a, b)\nAdd = a + b\nEnd Function\n"
                                   "Function Greet(n)\nGreet = \"hi \" & n\nEnd Function\n"
                                   "Function Root()\nSet d = CreateObject(\"xmlservice.DOMDocument\")\n"
                                   "d.loadXML \"<top/>\"\nRoot = d.documentElement.nodeName\nEnd Function\n");
    EXPECT_EQ(vbsrun(file + " Add 2 3").out, "5\n");
    EXPECT_EQ(vbsrun(file + " Greet you").out, "hi you\n");
    EXPECT_EQ(vbsrun(file + " Root").out, "top\n");
    Result none = vbsrun(file);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
}

TEST(Vbsrun, ErrorsPrintNumberDescriptionAndLine) {
    std::string runtime = writeScript("bad.vbs", "Function F()\nDim x\nx = 1 / 0\nEnd Function\n");
    Result r = vbsrun(runtime + " F");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error 11: Division by zero (line 3)\n");
    std::string compile = writeScript("syntax.vbs", "Sub A()\nx = 1\n");
    r = vbsrun(compile);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error 1014: Expected 'End Sub' (line 3, column 1)\n");
    r = vbsrun(runtime + " Missing");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error 35: Sub or Function not defined\n");
}

TEST(Vbsrun, PrintsNestedArraysAndOnlyValidUtf8) {
    const struct {
        const char* expr;
        const char* printed;
    } rows[] = {
        {"Array(1, Array(\"a\", Null, Empty), Nothing, True)", "1\na\nNull\nNothing\nTrue\n"},
        {"Empty", ""},
        {"Left(\"\xf0\x9f\x98\x80\", 1) & \"|\" & Mid(\"\xf0\x9f\x98\x80\", 2)", "\xef\xbf\xbd|\xef\xbf\xbd\n"},
        {"\"a\xff\xc3\"", "a\xef\xbf\xbd\xef\xbf\xbd\n"},
        {"\"\xe2\x82\xac\xf0\x9f\x98\x80\"", "\xe2\x82\xac\xf0\x9f\x98\x80\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expr);
        script::Engine e;
        e.addCode(std::string("Function T()\nT = ") + row.expr + "\nEnd Function\n");
        std::ostringstream out;
        xmlscript::printResult(e.run("T"), out);
        EXPECT_EQ(out.str(), row.printed);
    }
    // A million levels of arrays print their leaves, through the program as well.
    std::string file = writeScript("deep.vbs",
                                   "Function Deep()\nDeep = \"leaf\"\nFor i = 1 To 1000000\n"
                                   "Deep = Array(Deep)\nNext\nEnd Function\n");
    Result r = vbsrun(file + " Deep");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "leaf\n");
}

TEST(Vbsrun, HelpVersionAndBadArguments) {
    Result help = vbsrun("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: vbsrun FILE.vbs [PROCEDURE [ARG...]]"), std::string::npos);
    EXPECT_EQ(vbsrun("--version").status, 0);
    Result none = vbsrun("");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(vbsrun("/no/such/file.vbs").status, 2);
    // Only the first argument is read as an option; what else starts with a dash there is a
    // file name, and after the file everything is the procedure's.
    EXPECT_EQ(vbsrun("-h").out, help.out);
    Result unknown = vbsrun("--help=x");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "vbsrun: cannot read --help=x\n");
    std::string file = writeScript("args.vbs",
                                   "Function Both(a, b)\nBoth = a & \"|\" & TypeName(a) & \"|\" & b\nEnd Function\n");
    EXPECT_EQ(vbsrun(file + " Both -1 --help").out, "-1|Integer|--help\n");
}

}  // namespace
