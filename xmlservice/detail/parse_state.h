#pragma once
// Private: the state of one parse, which the service's hooks around libxml2's tree builder
// read and change through the parser context, and the first errors it keeps.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xmlservice/detail/fetch.h"
#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/namespace_scope.h"
#include "xmlservice/detail/start_tags.h"
#include "xmlservice/detail/strings.h"

namespace xmlservice::detail {

// An error as a load reports it: what, and where it was met.
struct ErrorRecord {
    int code = 0;
    std::string message;
    std::string file;
    long line = 0;
    long column = 0;
    long filepos = 0;  // the offset in the input, when known
};

// The first error of one kind that a parse meets: later ones leave it as it is, unless the
// service decides a refusal of its own, which replaces it.
class FirstError {
public:
    bool seen() const { return seen_; }
    const ErrorRecord& get() const { return error_; }
    // Keeps error when none was kept before; true when it did.
    bool update(ErrorRecord error) {
        if (seen_) return false;
        replace(std::move(error));
        return true;
    }
    // Keeps error whatever came before.
    void replace(ErrorRecord error) {
        error_ = std::move(error);
        seen_ = true;
    }
    void clear() { *this = FirstError(); }

private:
    ErrorRecord error_;
    bool seen_ = false;
};

// A validity error of an attribute declaration's default value (an entity name that names no
// unparsed entity), which counts only where the default is taken.
struct DeferredDefault {
    std::string attribute;
    std::string value;
    ErrorRecord error;
};

// The state of a parse or a validation running on this thread: its error records, each a
// FirstError of its own, and what the hooks keep between the calls of the parser.
struct ParseState {
    // The load's first error.
    FirstError error;
    // The first error that makes the document invalid (not a namespace complaint, not the
    // absence of a DTD, which the service does not count against a document).
    FirstError validity;
    // The first error of the namespace declarations: a reserved prefix or name misused, an
    // empty namespace name, an attribute twice under one namespace. Names are kept as
    // written (an undeclared prefix, a colon where the namespace rules allow none).
    FirstError namespaces;
    // What the parse turns on when it meets a document type or an external entity.
    bool readEntities = false;
    bool validate = false;
    // The load validates: the service's own validity checks run once a document type is met.
    bool validating = false;
    bool checkValidity = false;
    bool ownInvalid = false;  // one of those checks found the document invalid
    // The XML declaration says standalone='yes' (the document's own flag is not kept: the
    // validator clears it to look up unparsed entities of the external subset).
    bool standalone = false;
    // Declarations of the internal subset read from a parameter entity: external markup
    // declarations, as those of the external subset are.
    std::unordered_set<const void*> fromParameterEntities;
    std::vector<DeferredDefault> deferredDefaults;
    // While the root's start tag is made (the parser checks the DTD's defaults there, after
    // the root's own attributes): the root's attributes whose errors are not yet reported.
    bool inRootStart = false;
    std::vector<std::pair<std::string, std::string>> rootAttributes;
    bool namespacesReplaced = false;  // a namespace name was written with a reference
    // Whether each internal entity's replacement text holds a character reference at its top.
    std::unordered_map<const void*, bool> entityCharacterReferences;
    // The tree builder's handlers of character data, which the checks wrap.
    charactersSAXFunc characters = nullptr;
    ignorableWhitespaceSAXFunc ignorableWhitespace = nullptr;
    // The load's deadline, which the parse checks as it goes, and whether it passed.
    Clock::time_point deadline = Clock::time_point::max();
    std::chrono::milliseconds timeLimit{0};
    bool timedOut = false;
    bool stopped = false;            // the service stopped the parse (a limit passed): the load fails
    std::size_t inputBytes = 0;      // the size of the document, when known before the parse
    std::size_t defaultedBytes = 0;  // the text of the attributes its elements took from defaults
    // Start tags of very many attributes that the document's input split (start_tags.h), and
    // where the hook stands in joining them again.
    TagSplits splits;
    std::uint64_t startTags = 0;        // of the document, as the parser reports them
    NamespaceScope scope;               // the namespaces in scope of the document's open elements
    xmlNodePtr splitElement = nullptr;  // the element whose continuations come next
    std::size_t continuationsLeft = 0;
    xmlAttrPtr lastWritten = nullptr;  // its last attribute that is not a default
    std::unordered_map<std::string, xmlAttrPtr> splitWritten, splitDefaulted;  // its attributes by name
    bool swallowEnd = false;                                                   // the end of a continuation comes next
    // The parse's ID table, and a count of elements between its checks.
    IdTableFit idFit;
    bool idsSkipped = false;
    unsigned elements = 0;
    // The entities the document refers to, in element content and attribute values, with
    // the count of references, noted as the parser makes them, so that the expansion check
    // need not walk the whole tree.
    xmlParserCtxtPtr parser = nullptr;  // the document's own parse (entity content has its own)
    std::unordered_map<xmlNodePtr, std::size_t> entityUses;
    xmlNodePtr lastEntity = nullptr;  // and where its count is, for runs of one entity
    std::size_t* lastCount = nullptr;
    void referenced(xmlNodePtr decl) {
        if (decl != lastEntity || !lastCount) {
            lastEntity = decl;
            lastCount = &entityUses[decl];
        }
        ++*lastCount;
    }
};

#pragma GCC visibility push(hidden)

// An error found by the service's own checks, where the parser stands, kept when target has
// none yet.
void note(FirstError& target, int code, const std::string& message, xmlParserCtxtPtr ctxt);
// The same for a validity error (which the service's own checks found) and a namespace error.
void noteInvalid(ParseState* state, int code, const std::string& message, xmlParserCtxtPtr ctxt);
void noteNamespaceError(ParseState* state, int code, const std::string& message, xmlParserCtxtPtr ctxt);

#pragma GCC visibility pop

// prefix:local, or local alone.
inline std::string qualified(const xmlChar* prefix, const xmlChar* local) {
    return prefix ? str(prefix) + ":" + str(local) : str(local);
}

}  // namespace xmlservice::detail
