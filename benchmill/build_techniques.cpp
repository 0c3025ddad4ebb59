// The document-building tests: text concatenation against node building, natively and in script.

#include "benchmill/bench.h"
#include "benchmill/failure.h"
#include "benchmill/items.h"

namespace benchmill {

void Bench::TestCreateXmlString() {
    // The lambdas capture this, so lCounter is looked up at each call and not when they are
    // created.
    RunTimedPasses([this] { BuildItemsString(lCounter); }, [this] { BuildItemsStringFromDom(lCounter); });
}

void Bench::TestCreateXmlObject() {
    RunTimedPasses([this] { BuildItemsDocumentFromString(lCounter); }, [this] { BuildItemsDocument(lCounter); });
}

void Bench::TestCreateXmlStringInScript() {
    // Thrown before the first pass, so no half-filled grid results. The check also guards
    // runScriptProcedure, which uses script_ without testing it: LoadScriptCode leaves an error
    // text whenever the host is null.
    if (!scriptError_.empty()) throw TestFailure(scriptError_);
    RunTimedPasses([this] { runScriptProcedure("CheckBuildDocumentStringVarA"); },
                   [this] { runScriptProcedure("CheckBuildDocumentStringVarB"); });
}

void Bench::TestCreateXmlObjectInScript() {
    if (!scriptError_.empty()) throw TestFailure(scriptError_);
    RunTimedPasses([this] { runScriptProcedure("CheckBuildDocumentObjectVarA"); },
                   [this] { runScriptProcedure("CheckBuildDocumentObjectVarB"); });
}

void Bench::runScriptProcedure(const std::string& procedure) { script_->run(procedure); }

}  // namespace benchmill
