// docforge over many files: OUTDIR/NAME.xml for each document, failures that stop no other,
// the list file, the exit status, and outputs written through a temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/wordproc/builder.h"
#include "platform/wordproc/testkit/docx_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(DOMKIT_BINARY_DIR) + "/bin/docforge";

// status stays -1 when the program could not be started or did not exit by itself, so it matches
// no expected status.
struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string readFile(const fs::path& path) {
    // Binary, for comparing bytes. A file that cannot be opened reads as empty text, so a test
    // that compares two files must also check that one has content.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the program in dir with standard output and standard error apart.
Outcome run(const fs::path& dir, const std::string& args, const std::string& input = "") {
    const fs::path err = dir / ".stderr", in = dir / ".stdin";
    // The temporary stream closes at the end of the statement, so the input is on disk before the
    // command starts.
    std::ofstream(in) << input;
    // Changing folder first lets tests give relative names and expect them in messages; args go in
    // unquoted, so the shell splits them into words.
    const std::string command = "cd '" + dir.string() + "' && " + kProgram + " " + args + " <'" + in.string() +
                                "' 2>'" + err.string() + "'";
    Outcome r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    // Standard output is read to its end before pclose, or a full pipe could block the program;
    // standard error goes to a file, so one pipe is enough.
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(pipe);
    // pclose gives a wait status: the exit code is taken out of it, and an end by signal becomes
    // -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = readFile(err);
    return r;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("docforge-batch-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A small document whose rendering differs with n: a heading, bold and italic runs,
    // a table on every third, a bookmark on every other.
    fs::path document(const std::string& name, int n) {
        wordproc::Application app = wordproc::Application::create();
        wordproc::DocumentBuilder b;
        b.defineStyle({.name = "Heading 1"});
        b.paragraph("Heading 1").text("Document " + std::to_string(n));
        b.paragraph().text("plain & <text> ").text("bold " + std::to_string(n), {.bold = true});
        if (n % 2) b.bookmarkStart("mark" + std::to_string(n)).text("marked").bookmarkEnd("mark" + std::to_string(n));
        // One to seven letters: n = 10 gives 10 % 7 + 1 = 4.
        b.paragraph().text(std::string(static_cast<std::size_t>(n % 7 + 1), 'x'), {.italic = true});
        if (n % 3 == 0) {
            b.beginTable().beginRow().cell("a" + std::to_string(n)).cell("b").endRow().endTable();
        }
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        wordproc::testkit::writeDocx(b.build(app, "built.docx"), path.string());
        return path;
    }

    fs::path dir_;
};

TEST_F(Batch, ConvertsEachFileLikeTheOneFileCommandAndFailuresStopNoOther) {
    for (int n = 0; n < 6; ++n) document("doc" + std::to_string(n) + ".docx", n);
    document("sub/doc0.docx", 10);  // the same output name as doc0.docx
    std::ofstream(dir_ / "broken.docx") << "not a zip";

    const Outcome r = run(dir_,
                          "doc0.docx broken.docx doc1.docx missing.docx doc2.docx sub/doc0.docx "
                          "doc3.docx doc4.docx doc5.docx -d out -j 3");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    for (int n = 0; n < 6; ++n) {
        const std::string name = "doc" + std::to_string(n);
        SCOPED_TRACE(name);
        const Outcome single = run(dir_, name + ".docx");
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(readFile(dir_ / "out" / (name + ".xml")), single.out);
    }
    EXPECT_FALSE(fs::exists(dir_ / "out" / "broken.xml"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "missing.xml"));

    // One line per failure, naming the file, then the summary; no temporary file is left.
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 4u) << r.err;
    std::vector<std::string> failures(err.begin(), err.end() - 1);
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures[0].rfind("docforge: broken.docx: ", 0), 0u) << failures[0];
    EXPECT_EQ(failures[1].rfind("docforge: missing.docx: ", 0), 0u) << failures[1];
    EXPECT_EQ(failures[2].rfind("docforge: sub/doc0.docx: has the same output out/doc0.xml as doc0.docx", 0), 0u)
        << failures[2];
    EXPECT_EQ(err.back().rfind("docforge: 6 converted, 3 failed, ", 0), 0u) << err.back();
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) files += entry.is_regular_file();
    EXPECT_EQ(files, 6);
}

// A document whose main part breaks off converts to nothing: alone it fails with the part and
// the line and leaves its target as it was; among many it fails and the others go on.
TEST_F(Batch, DamagedMainPartFailsAndWritesNothing) {
    document("good.docx", 1);
    const fs::path good = document("damaged.docx", 2);
    {
        wordproc::Application app = wordproc::Application::create();
        auto parts = wordproc::testkit::docxParts(app.Documents().Open(good.string()));
        for (auto& [name, bytes] : parts)
            if (name == "word/document.xml") bytes.resize(bytes.size() * 2 / 3);
        wordproc::testkit::writeZip(good.string(), parts);
    }
    const std::string cause = "the part word/document.xml is malformed XML at line ";
    std::ofstream(dir_ / "target.xml") << "old";
    const Outcome single = run(dir_, "damaged.docx -o target.xml");
    EXPECT_EQ(single.status, 1);
    EXPECT_NE(single.err.find(cause), std::string::npos) << single.err;
    EXPECT_EQ(readFile(dir_ / "target.xml"), "old");

    const Outcome many = run(dir_, "damaged.docx good.docx -d out");
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(lines(many.err).at(0).rfind("docforge: damaged.docx: ", 0), 0u) << many.err;
    EXPECT_NE(many.err.find(cause), std::string::npos) << many.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "damaged.xml"));
    EXPECT_NE(readFile(dir_ / "out" / "good.xml").find("Document 1"), std::string::npos);
}

// --report names what the rendering leaves out or changes, one line a finding with its first
// place; with -d it is written beside each rendering.
TEST_F(Batch, TheReportNamesWhatTheRenderingLeavesOut) {
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string text = "<w:r><w:t xml:space=\"preserve\">";
    const std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"H1\"/></w:pPr>" + text +
        "Results of the year in brief and more</w:t></w:r></w:p>"
        "<w:p>" +
        text +
        "Sales rose </w:t></w:r><w:r><w:commentReference w:id=\"0\"/></w:r>"
        "<w:r><w:rPr><w:vanish/></w:rPr><w:t>secret</w:t></w:r>"
        "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>"
        "<w:r><w:drawing><a:blip/></w:drawing></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> page </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
        text +
        "3</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
        "<w:p><w:r><w:commentReference w:id=\"1\"/></w:r></w:p>"
        "<w:sectPr><w:headerReference r:id=\"h\"/><w:footerReference r:id=\"f\"/></w:sectPr>";
    const std::vector<wordproc::testkit::Part> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"r\" Type=\"" +
             rel +
             "/officeDocument\" Target=\"word/document.xml\"/>"
             "</Relationships>"},
        {"word/_rels/document.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"s\" Type=\"" +
             rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"word/styles.xml", "<w:styles xmlns:w=\"" + w +
                                "\"><w:style w:type=\"paragraph\" w:styleId=\"H1\">"
                                "<w:name w:val=\"heading 1\"/></w:style></w:styles>"},
        {"word/document.xml", "<w:document xmlns:w=\"" + w + "\" xmlns:r=\"" + rel +
                                  "\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                                  " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><w:body>" +
                                  body + "</w:body></w:document>"},
    };
    wordproc::testkit::writeZip((dir_ / "losses.docx").string(), parts);
    const std::string expected =
        "style-renamed 1 where: paragraph 1 (Results of the year in brief…): Heading 1 → Heading-1\n"
        "comments 2 where: paragraph 2 (Sales rose 3)\n"
        "hidden-text 1 where: paragraph 2 (Sales rose 3)\n"
        "equations 1 where: paragraph 2 (Sales rose 3)\n"
        "picture-as-GRAFIX 1 where: paragraph 2 (Sales rose 3)\n"
        "field-result-without-code 1 where: paragraph 2 (Sales rose 3): PAGE\n"
        "headers 1 where: paragraph 3 ()\n"
        "footers 1 where: paragraph 3 ()\n";
    const Outcome single = run(dir_, "losses.docx --report -o losses.xml");
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.err, expected);
    const Outcome many = run(dir_, "losses.docx --report -d out");
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(readFile(dir_ / "out" / "losses.report"), expected);
    EXPECT_EQ(readFile(dir_ / "out" / "losses.xml"), readFile(dir_ / "losses.xml"));
}

TEST_F(Batch, ManyWorkersWriteWhatOneWorkerWrites) {
    std::string names;
    for (int n = 0; n < 24; ++n) names += " " + document("d" + std::to_string(n) + ".docx", n).filename().string();
    ASSERT_EQ(run(dir_, names + " -d serial -j 1").status, 0);
    const Outcome parallel = run(dir_, names + " -d parallel -j 8");
    ASSERT_EQ(parallel.status, 0) << parallel.err;
    EXPECT_EQ(parallel.err.rfind("docforge: 24 converted, 0 failed, ", 0), 0u) << parallel.err;
    for (int n = 0; n < 24; ++n) {
        const std::string name = "d" + std::to_string(n) + ".xml";
        SCOPED_TRACE(name);
        const std::string serial = readFile(dir_ / "serial" / name);
        // Without this, two missing outputs would both read as empty and pass as equal.
        EXPECT_NE(serial.find("Document " + std::to_string(n)), std::string::npos);
        EXPECT_EQ(readFile(dir_ / "parallel" / name), serial);
    }
}

TEST_F(Batch, ReadsTheListFromAFileOrStandardInput) {
    document("one.docx", 1);
    document("two words.docx", 2);
    // Mixes CR LF, a blank line and a name with a space, so the list must be split by line and not
    // by word.
    std::ofstream(dir_ / "list", std::ios::binary) << "one.docx\r\n\ntwo words.docx\n";
    const Outcome fromFile = run(dir_, "--from-list list -d a");
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_TRUE(fs::exists(dir_ / "a" / "one.xml"));
    EXPECT_TRUE(fs::exists(dir_ / "a" / "two words.xml"));

    // "-" stands for standard input, which run fills from its third argument.
    const Outcome fromInput = run(dir_, "--from-list - -d b", "two words.docx\n");
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_TRUE(fs::exists(dir_ / "b" / "two words.xml"));

    // An empty share of a larger job is nothing to do, not an error.
    std::ofstream(dir_ / "empty");
    const Outcome empty = run(dir_, "--from-list empty -d c");
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.err.rfind("docforge: 0 converted, 0 failed, ", 0), 0u) << empty.err;
}

TEST_F(Batch, BadArgumentsAreOneLineAndExitTwo) {
    document("a.docx", 1);
    struct Case {
        const char* args;
        const char* message;
    } const cases[] = {
        {"a.docx -d", "docforge: -d needs a folder name"},
        {"a.docx -d out -o x.xml", "docforge: -o and -d cannot be combined"},
        {"a.docx -d out -j 0", "docforge: -j needs a whole number from 1 to 4096, not \"0\""},
        {"a.docx -d out --jobs=many", "docforge: -j needs a whole number from 1 to 4096, not \"many\""},
        {"a.docx -d out -j", "docforge: -j needs a number"},
        {"a.docx -j 2", "docforge: -j works with -d OUTDIR"},
        {"--from-list list", "docforge: --from-list needs -d OUTDIR"},
        {"--from-list nowhere -d out", "docforge: cannot read the list nowhere: No such file or directory"},
        {"-d out", "docforge: no input file"},
        {"a.docx a.docx", "docforge: only one input file allowed without -d OUTDIR"},
    };
    // The folder holds no file named list, so that row also shows the missing -d is reported
    // before the list is opened.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.args);
        const Outcome r = run(dir_, row.args);
        // 2 sets wrong arguments apart from 1, used when documents fail.
        EXPECT_EQ(r.status, 2);
        // at(0) throws when nothing was printed, which fails the test instead of reading past the
        // end.
        EXPECT_EQ(lines(r.err).at(0), row.message);
    }
    // Several rows name out, yet wrong arguments must not create it.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(Batch, WritesThroughATemporaryFileAndKeepsLinksAndModes) {
    document("kept.docx", 1);
    document("linked.docx", 2);
    document("blocked.docx", 3);
    fs::create_directories(dir_ / "out" / "blocked.xml");  // a folder where the output goes
    std::ofstream(dir_ / "out" / "kept.xml") << "old";
    ::chmod((dir_ / "out" / "kept.xml").c_str(), 0640);
    fs::create_symlink("../elsewhere.xml", dir_ / "out" / "linked.xml");
    document("locked.docx", 4);
    std::ofstream(dir_ / "out" / "locked.xml") << "locked";
    ::chmod((dir_ / "out" / "locked.xml").c_str(), 0444);

    const Outcome r = run(dir_, "kept.docx linked.docx blocked.docx locked.docx -d out");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("docforge: blocked.docx: cannot write out/blocked.xml: it is a folder\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("docforge: locked.docx: cannot write out/locked.xml: Permission denied\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(dir_ / "out" / "locked.xml"), "locked");
    EXPECT_NE(readFile(dir_ / "out" / "kept.xml").find("Document 1"), std::string::npos);
    EXPECT_EQ(fs::status(dir_ / "out" / "kept.xml").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(dir_ / "out" / "linked.xml"));
    EXPECT_NE(readFile(dir_ / "elsewhere.xml").find("Document 2"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir_ / "out"))
        EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
}

TEST_F(Batch, ShowsAProgressBarOnATerminal) {
    for (int n = 0; n < 3; ++n) document("p" + std::to_string(n) + ".docx", n);
    // script(1) gives the program a terminal for its standard error.
    const std::string command = "cd '" + dir_.string() + "' && script -qec \"" + kProgram +
                                " p0.docx p1.docx p2.docx -d out -j 2\" /dev/null > terminal.txt 2>&1";
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    // script's -e option passes on the program's exit status, so 0 means the conversion itself
    // succeeded.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string screen = readFile(dir_ / "terminal.txt");
    // The carriage return goes back to the line's start, so the bar is redrawn in place.
    EXPECT_NE(screen.find("\r[###"), std::string::npos) << screen;
    // Needs a bar drawn within the first second, with three files in total.
    EXPECT_NE(screen.find("/3  0 failed  0:00 elapsed"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\033[K"), std::string::npos) << screen;  // the bar is cleared before the summary
    EXPECT_NE(screen.find("docforge: 3 converted, 0 failed, "), std::string::npos) << screen;
}

}  // namespace
