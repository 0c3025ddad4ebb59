#pragma once
// docforge over many files: each document converted into OUTDIR/NAME.xml by a pool of
// worker processes, each conversion in a word-processor instance and a Convert of its own.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/wordproc/model.h"

namespace docforge {

// One document converted: its rendering with LF line ends, or why it failed.
struct Conversion {
    bool ok = false;
    std::string text;    // the rendering when ok
    std::string error;   // the cause when not ok, without the file's name
    std::string report;  // the loss report when asked for and ok
};

// Opens the .docx at path in a new word-processor instance, converts it with a new Convert
// created through the component runtime and returns the rendering. Safe to call from
// several threads at once: the calls share no model and no Convert.
// With report, also the loss report (docforge/report.h).
Conversion convertFile(const std::string& path, bool report = false);

// Why the conversion of the document read from path failed: "cannot convert PATH", with the
// limit named when the rendering would have passed the most the document may hold.
std::string conversionFailure(const std::string& path, const wordproc::Document& doc);

// The output of a document in the output folder: OUTDIR/NAME.xml, NAME the file name of
// the input without its last extension.
std::string outputPathFor(const std::string& input, const std::string& outputDir);

// Writes a rendering to path through the programs' one safe writer, refusing first (as the
// DOM explorer's save does) to replace an existing file its user may not write, or one that
// grants writing to no one. Returns "" when written, else the reason.
std::string writeRendering(const std::string& path, const std::string& text, const std::string& input);

// Reads a list of input files, one path per line (CR LF line ends allowed, empty lines
// skipped); "-" reads standard input. Empty when it cannot be read, with the cause in error.
std::optional<std::vector<std::string>> readFileList(const std::string& list, std::string& error);

// The number of processors this process may run on (at least 1).
unsigned availableCores();

struct BatchOptions {
    std::vector<std::string> inputs;
    std::string outputDir;
    unsigned jobs = 1;      // worker processes; at most one per input is started
    bool progress = false;  // redraw a progress bar on the error stream (a terminal)
    bool report = false;    // write OUTDIR/NAME.report, the loss report, beside each output
};

// Converts every input into the output folder (made when missing), writing each output
// through the programs' one safe writer (a temporary file renamed over the target). Each failure is one line
// "docforge: FILE: CAUSE" on err and stops no other file; a closing line sums up. Returns the
// exit status: 0 when every file was converted, 1 when any failed.
int runBatch(const BatchOptions& options, std::ostream& err);

}  // namespace docforge
