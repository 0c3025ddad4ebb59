// The service's validity checks of a validating load that libxml2 does not make, hooked around
// its tree builder: white space and character references in element content, the standalone
// declaration, values of the name types, and defaults that name no entity.

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "xmlservice/detail/markup_checks.h"
#include "xmlservice/detail/parse_errors.h"
#include "xmlservice/detail/parse_state.h"
#include "xmlservice/detail/private_fields.h"
#include "xmlservice/detail/sax_attributes.h"
#include "xmlservice/detail/strings.h"
#include "xmlservice/detail/validity_hooks.h"

namespace xmlservice::detail {

namespace {

// True when a list of names separated by spaces holds name.
bool holdsToken(const std::string& list, const std::string& name) {
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        std::size_t end = at + name.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

// The declaration of an element type, from the internal subset before the external one.
xmlElementPtr elementDeclaration(xmlDocPtr doc, xmlNodePtr element) {
    if (!doc || !element || element->type != XML_ELEMENT_NODE) return nullptr;
    const xmlChar* prefix = element->ns ? element->ns->prefix : nullptr;
    xmlElementPtr found = doc->intSubset ? xmlGetDtdQElementDesc(doc->intSubset, element->name, prefix) : nullptr;
    if ((!found || found->etype == XML_ELEMENT_TYPE_UNDEFINED) && doc->extSubset)
        if (xmlElementPtr outside = xmlGetDtdQElementDesc(doc->extSubset, element->name, prefix)) found = outside;
    return found;
}

xmlAttributePtr attributeDeclaration(xmlDocPtr doc, const std::string& element, const xmlChar* local,
                                     const xmlChar* prefix) {
    const xmlChar* e = xs(element);
    xmlAttributePtr found = doc->intSubset ? xmlGetDtdQAttrDesc(doc->intSubset, e, local, prefix) : nullptr;
    if (!found && doc->extSubset) found = xmlGetDtdQAttrDesc(doc->extSubset, e, local, prefix);
    return found;
}

// An external markup declaration: in the external subset or read from a parameter entity.
bool declaredOutside(const ParseState& state, xmlDocPtr doc, const void* declaration, xmlDtdPtr parent) {
    return (doc->extSubset && parent == doc->extSubset) || state.fromParameterEntities.count(declaration) > 0;
}

// standalone='yes' forbids relying on external markup declarations: checked when there are any.
bool standaloneApplies(const ParseState& state, xmlDocPtr doc) {
    return state.checkValidity && doc && state.standalone && (doc->extSubset || !state.fromParameterEntities.empty());
}

// White space in the content of an element type declared to have element content: a
// character reference there is character data, and a standalone document may not leave
// its white space to an external declaration.
void checkBlankText(xmlParserCtxtPtr ctxt, ParseState* state, const xmlChar* text, int len, bool mayBeReference) {
    if (!state->checkValidity || state->validity.seen() || !allBlank(text, len)) return;
    const bool reference = mayBeReference && len <= 4 && ctxt->input &&
                           endsWithCharacterReference(ctxt->input->base, ctxt->input->cur);
    const bool standalone = standaloneApplies(*state, ctxt->myDoc);
    if (!reference && !standalone) return;
    xmlElementPtr declaration = elementDeclaration(ctxt->myDoc, ctxt->node);
    if (!declaration || declaration->etype != XML_ELEMENT_TYPE_ELEMENT) return;
    const std::string name = str(ctxt->node->name);
    if (reference)
        noteInvalid(state, XML_DTD_CONTENT_MODEL,
                    "Element " + name +
                        " has element content, where a character reference (to white space) is "
                        "character data, which is not allowed",
                    ctxt);
    else if (declaredOutside(*state, ctxt->myDoc, declaration, declaration->parent))
        noteInvalid(state, XML_DTD_STANDALONE_WHITE_SPACE,
                    "standalone: element " + name +
                        ", declared with element content outside the document, "
                        "holds white space",
                    ctxt);
}

void onCharacters(void* user, const xmlChar* text, int len) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    state->characters(user, text, len);
    checkBlankText(ctxt, state, text, len, true);
}

void onIgnorableWhitespace(void* user, const xmlChar* text, int len) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (state->ignorableWhitespace) state->ignorableWhitespace(user, text, len);
    checkBlankText(ctxt, state, text, len, false);
}

// True while the parser reads the internal subset from a parameter entity.
bool inParameterEntity(xmlParserCtxtPtr ctxt, const ParseState* state) {
    return state && state->checkValidity && ctxt->inSubset == 1 && ctxt->inputNr > 1 && ctxt->myDoc &&
           ctxt->myDoc->intSubset;
}

// A qualified name of a declaration split at its colon (no prefix when it has none).
struct SplitName {
    explicit SplitName(const xmlChar* qualified) : full(qualified), rest(xmlSplitQName2(qualified, &prefix)) {}
    ~SplitName() {
        xmlFree(rest);
        xmlFree(prefix);
    }
    SplitName(const SplitName&) = delete;
    SplitName& operator=(const SplitName&) = delete;
    const xmlChar* local() const { return rest ? rest : full; }
    const xmlChar* full;
    xmlChar* prefix = nullptr;
    xmlChar* rest;
};

// The name of an attribute type whose values are names, "" for the others.
const char* nameTypeName(xmlAttributeType type) {
    switch (type) {
    case XML_ATTRIBUTE_ID: return "ID";
    case XML_ATTRIBUTE_IDREF: return "IDREF";
    case XML_ATTRIBUTE_IDREFS: return "IDREFS";
    case XML_ATTRIBUTE_ENTITY: return "ENTITY";
    case XML_ATTRIBUTE_ENTITIES: return "ENTITIES";
    case XML_ATTRIBUTE_NOTATION: return "NOTATION";
    case XML_ATTRIBUTE_CDATA:
    case XML_ATTRIBUTE_NMTOKEN:
    case XML_ATTRIBUTE_NMTOKENS:
    case XML_ATTRIBUTE_ENUMERATION: break;
    }
    return "";
}

}  // namespace

// A default value that names no entity (or the wrong kind) matters only where it is taken.
bool deferDefaultError(ParseState* state, xmlErrorPtr error) {
    if (!state->inRootStart || (error->code != XML_DTD_UNKNOWN_ENTITY && error->code != XML_DTD_ENTITY_TYPE) ||
        !error->str1 || !error->str2)
        return false;
    const std::string attribute = error->str1, value = error->str2;
    auto& written = state->rootAttributes;
    auto own = std::find_if(written.begin(), written.end(),
                            [&](const auto& a) { return a.first == attribute && holdsToken(a.second, value); });
    if (own != written.end()) {
        written.erase(own);  // the root's own value: an error now
        return false;
    }
    state->deferredDefaults.push_back(
        {attribute,
         value,
         {error->code, trimmedMessage(error->message), error->file ? error->file : "", error->line, error->int2, 0}});
    return true;
}

// libxml2 reads external parsed entities during the parse only under its validating option,
// which costs time wherever it is on. So it is set late: for a validating load when a
// document type is met, else when an external parsed entity is declared (its checks off).
void onInternalSubset(void* user, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    xmlSAX2InternalSubset(user, name, externalId, systemId);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (!state) return;
    if (state->validating && !state->checkValidity) {
        state->checkValidity = true;
        // The tree builder may take blanks with its character handler (white space kept).
        const bool oneHandler = ctxt->sax->ignorableWhitespace == ctxt->sax->characters;
        state->characters = ctxt->sax->characters;
        state->ignorableWhitespace = ctxt->sax->ignorableWhitespace;
        ctxt->sax->characters = onCharacters;
        ctxt->sax->ignorableWhitespace = oneHandler ? onCharacters : onIgnorableWhitespace;
    }
    if (!state->validate) return;
    ctxt->options |= XML_PARSE_DTDVALID;
    ctxt->validate = 1;
}

void onAttributeDecl(void* user, const xmlChar* element, const xmlChar* fullname, int type, int def,
                     const xmlChar* defaultValue, xmlEnumerationPtr values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (!inParameterEntity(ctxt, state)) {
        xmlSAX2AttributeDecl(user, element, fullname, type, def, defaultValue, values);
        return;
    }
    const SplitName q(fullname);
    xmlDtdPtr subset = ctxt->myDoc->intSubset;
    const bool known = xmlGetDtdQAttrDesc(subset, element, q.local(), q.prefix) != nullptr;
    xmlSAX2AttributeDecl(user, element, fullname, type, def, defaultValue, values);
    if (!known)
        if (xmlAttributePtr added = xmlGetDtdQAttrDesc(subset, element, q.local(), q.prefix))
            state->fromParameterEntities.insert(added);
}

void onElementDecl(void* user, const xmlChar* fullname, int type, xmlElementContentPtr content) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(user);
    auto* state = parseStateOf<ParseState>(ctxt);
    if (!inParameterEntity(ctxt, state)) {
        xmlSAX2ElementDecl(user, fullname, type, content);
        return;
    }
    const SplitName q(fullname);
    xmlDtdPtr subset = ctxt->myDoc->intSubset;
    xmlElementPtr before = xmlGetDtdQElementDesc(subset, q.local(), q.prefix);
    const bool known = before && before->etype != XML_ELEMENT_TYPE_UNDEFINED;
    xmlSAX2ElementDecl(user, fullname, type, content);
    if (!known)
        if (xmlElementPtr added = xmlGetDtdQElementDesc(subset, q.local(), q.prefix);
            added && added->etype != XML_ELEMENT_TYPE_UNDEFINED)
            state->fromParameterEntities.insert(added);
}

// The validity rules of a validating load that the parser does not check, on one start tag:
// values of the name types without colons (namespaces), a declaration for xmlns:xml (which
// the parser drops), defaults whose own errors count once taken, and what standalone='yes'
// forbids: defaults and normalisation from external declarations.
void checkStartTag(xmlParserCtxtPtr ctxt, ParseState* state, const xmlChar* localname, const xmlChar* prefix,
                   const SaxAttributes& attributes, int defaulted) {
    xmlDocPtr doc = ctxt->myDoc;
    if (!doc || (!doc->intSubset && !doc->extSubset) || state->validity.seen()) return;
    const std::string element = qualified(prefix, localname);
    const int written = attributes.size() - std::max(defaulted, 0);
    for (int i = 0; i < attributes.size(); ++i) {
        const SaxAttribute a = attributes[i];
        if (a.value().find(':') == std::string_view::npos) continue;
        xmlAttributePtr declaration = attributeDeclaration(doc, element, a.local, a.prefix);
        const char* type = declaration ? nameTypeName(declaration->atype) : "";
        if (!*type) continue;
        noteInvalid(state, XML_NS_ERR_COLON,
                    "The value \"" + std::string(a.value()) + "\" of attribute " + qualified(a.prefix, a.local) +
                        " of element " + element + " holds a colon, which namespaces do not allow in a value of type " +
                        type,
                    ctxt);
        return;
    }
    const std::string_view tag = ctxt->input ? startTagEndingAt(ctxt->input->base, ctxt->input->cur)
                                             : std::string_view();
    if (tag.find("xmlns:xml") != std::string_view::npos && writesAttribute(tag, "xmlns:xml") &&
        !attributeDeclaration(doc, element, reinterpret_cast<const xmlChar*>("xml"),
                              reinterpret_cast<const xmlChar*>("xmlns"))) {
        noteInvalid(state, XML_DTD_UNKNOWN_ATTRIBUTE, "No declaration for attribute xmlns:xml of element " + element,
                    ctxt);
        return;
    }
    if (defaulted > 0 && !state->deferredDefaults.empty())
        for (int i = written; i < attributes.size(); ++i) {
            const SaxAttribute a = attributes[i];
            const std::string value(a.value());
            for (const DeferredDefault& d : state->deferredDefaults)
                if (d.attribute == str(a.local) && holdsToken(value, d.value)) {
                    state->ownInvalid = true;
                    state->validity.update(d.error);
                    return;
                }
        }
    if (!standaloneApplies(*state, doc)) return;
    for (int i = 0; i < attributes.size(); ++i) {
        const SaxAttribute a = attributes[i];
        xmlAttributePtr declaration = attributeDeclaration(doc, element, a.local, a.prefix);
        if (!declaration || !declaredOutside(*state, doc, declaration, declaration->parent)) continue;
        const std::string name = qualified(a.prefix, a.local);
        if (i >= written) {
            noteInvalid(state, XML_DTD_STANDALONE_DEFAULTED,
                        "standalone: attribute " + name + " on " + element +
                            " defaulted from a declaration outside the document",
                        ctxt);
            return;
        }
        if (declaration->atype == XML_ATTRIBUTE_CDATA) continue;
        std::optional<std::string_view> value = writtenAttributeValue(tag, name);
        if (value && tokenNormalisationChanges(cdataNormalised(*value, doc))) {
            noteInvalid(state, XML_DTD_NOT_STANDALONE,
                        "standalone: " + name + " on " + element +
                            " value had to be normalized based on a declaration outside the document",
                        ctxt);
            return;
        }
    }
}

void checkReference(xmlParserCtxtPtr ctxt, ParseState* state, const xmlChar* name) {
    // A character reference in the replacement text is character data where it stands.
    if (!state->checkValidity || state->validity.seen() || !ctxt->node) return;
    xmlElementPtr declaration = elementDeclaration(ctxt->myDoc, ctxt->node);
    if (!declaration || declaration->etype != XML_ELEMENT_TYPE_ELEMENT) return;
    xmlEntityPtr entity = xmlGetDocEntity(ctxt->myDoc, name);
    if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY) return;
    auto known = state->entityCharacterReferences.find(entity);
    if (known == state->entityCharacterReferences.end())
        known = state->entityCharacterReferences.emplace(entity, holdsCharacterReference(entity->content)).first;
    if (known->second)
        noteInvalid(state, XML_DTD_CONTENT_MODEL,
                    "Element " + str(ctxt->node->name) +
                        " has element content, where the character reference in entity " + str(name) +
                        " is character data, which is not allowed",
                    ctxt);
}

}  // namespace xmlservice::detail
