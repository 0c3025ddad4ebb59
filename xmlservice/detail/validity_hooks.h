#pragma once
// Private: the service's validity checks of a validating load, which libxml2 does not make,
// hooked around its tree builder (validity_hooks.cpp).

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "xmlservice/detail/parse_state.h"
#include "xmlservice/detail/sax_attributes.h"

namespace xmlservice::detail {

#pragma GCC visibility push(hidden)

// libxml2 reads external parsed entities during the parse only under its validating option,
// which costs time wherever it is on: this hook of the document type sets it for a validating
// load, and puts the checks of character data in place.
void onInternalSubset(void* user, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId);
// Hooks of the declarations: those read from parameter entities of the internal subset are
// external markup declarations for the standalone rules.
void onAttributeDecl(void* user, const xmlChar* element, const xmlChar* fullname, int type, int def,
                     const xmlChar* defaultValue, xmlEnumerationPtr values);
void onElementDecl(void* user, const xmlChar* fullname, int type, xmlElementContentPtr content);
// The checks of one start tag, whose last defaulted attributes came from DTD defaults.
void checkStartTag(xmlParserCtxtPtr ctxt, ParseState* state, const xmlChar* localname, const xmlChar* prefix,
                   const SaxAttributes& attributes, int defaulted);
// The check of a reference to an entity named name in element content.
void checkReference(xmlParserCtxtPtr ctxt, ParseState* state, const xmlChar* name);
// True when error is one of a default value that names no entity, kept until an element takes
// the default (the root's own values are errors at once).
bool deferDefaultError(ParseState* state, xmlErrorPtr error);

#pragma GCC visibility pop

}  // namespace xmlservice::detail
