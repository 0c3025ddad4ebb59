#pragma once
// Private: validation of a whole document against its DTD.

#include <libxml/tree.h>
#include <libxml/valid.h>

#include <functional>

namespace xmlservice::detail {

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// Validates the whole document against its DTD, as xmlValidateDocument does, with ID and
// IDREF tables made at the document's size.
int validateDocument(xmlValidCtxtPtr vctxt, xmlDocPtr doc, const std::function<bool()>& late = {});  // late: stop now

#pragma GCC visibility pop

}  // namespace xmlservice::detail
