// Validation of a whole document against its DTD.

#include <libxml/tree.h>
#include <libxml/valid.h>

#include <cstddef>
#include <functional>

#include "xmlservice/detail/ids.h"
#include "xmlservice/detail/nodes.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/validation.h"
#include "xmlservice/detail/walks.h"

namespace xmlservice::detail {

int validateDocument(xmlValidCtxtPtr vctxt, xmlDocPtr doc, const std::function<bool()>& late) {
    // The steps of libxml2's whole-document validation, with three differences:
    // - the declarations of the internal subset are checked first, in their order, as a
    //   validating parse checks each one as it reads it (two ID attributes of one element type,
    //   a name twice in mixed content);
    // - an attribute is checked by the value the DOM reads, its entity references replaced,
    //   where libxml2's walk would check the reference as written;
    // - the ID and IDREF tables are made first at the document's size. libxml2's own start
    //   with 256 buckets, stop growing at 16,384 and put every value in the document's
    //   dictionary, which stops growing too: past a few hundred thousand IDs each new one
    //   walked chains that grow with the document.
    std::size_t elements = 0;
    forEachElement(reinterpret_cast<xmlNodePtr>(doc), [&](xmlNodePtr) { ++elements; });
    const std::size_t buckets = bucketsFor(elements, 256, 2);
    if (doc->ids) xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
    if (doc->refs) xmlFreeRefTable(static_cast<xmlRefTablePtr>(doc->refs));
    doc->ids = newTable(buckets);
    doc->refs = newTable(buckets);
    int ok = 1;
    // Asked every so many declarations, elements and attributes: a long validation stops at
    // the load's deadline.
    std::size_t steps = 0;
    bool stopped = false;
    auto due = [&] { return stopped || (late && (++steps & 1023) == 0 && (stopped = late())); };
    if (xmlDtdPtr dtd = doc->intSubset)
        for (xmlNodePtr d = dtd->children; d; d = d->next) {
            if (due()) return 0;
            if (d->type == XML_ELEMENT_DECL)
                ok &= xmlValidateElementDecl(vctxt, doc, reinterpret_cast<xmlElementPtr>(d));
            else if (d->type == XML_ATTRIBUTE_DECL)
                ok &= xmlValidateAttributeDecl(vctxt, doc, reinterpret_cast<xmlAttributePtr>(d));
        }
    ok &= xmlValidateDtdFinal(vctxt, doc);
    if (!xmlValidateRoot(vctxt, doc)) return 0;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root) return 0;
    forEachElement(root, [&](xmlNodePtr e) {
        if (due()) return;
        ok &= xmlValidateOneElement(vctxt, doc, e);
        for (xmlAttrPtr a = e->properties; a && !due(); a = a->next)
            ok &= xmlValidateOneAttribute(vctxt, doc, e, a, xs(attributeValue(a)));
        for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next)
            ok &= xmlValidateOneNamespace(vctxt, doc, e, e->ns ? e->ns->prefix : nullptr, ns, ns->href);
    });
    if (stopped) return 0;
    ok &= xmlValidateDocumentFinal(vctxt, doc);
    return ok;
}

}  // namespace xmlservice::detail
