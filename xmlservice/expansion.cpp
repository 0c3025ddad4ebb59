// The document-wide budget of entity expansion: what all the document's entity references
// stand for together, so that a small document cannot stand for gigabytes of text.

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "xmlservice/detail/expansion.h"
#include "xmlservice/detail/strings.h"

namespace xmlservice::detail {

namespace {
constexpr std::size_t kMinimumBudget = std::size_t{16} << 20;  // 16 MB
constexpr std::size_t kBudgetFactor = 10;                      // or ten times the input
constexpr std::size_t kLoop = SIZE_MAX;

xmlEntityPtr entityOf(xmlNodePtr ref) {
    xmlNodePtr e = ref->children;
    return e && e->type == XML_ENTITY_DECL ? reinterpret_cast<xmlEntityPtr>(e) : nullptr;
}

std::size_t add(std::size_t a, std::size_t b) { return a > kLoop - b ? kLoop : a + b; }

// What the references of one expansion walk stand for; works on one entity at a time and
// remembers each, so that a chain of entities is measured in time linear in its declarations.
class Measure {
public:
    explicit Measure(std::size_t budget) : budget_(budget) {}

    // The text of the nodes from first on (siblings and descendants, attributes included),
    // kLoop for a loop; stops counting once past the budget.
    std::size_t ofNodes(xmlNodePtr first) {
        std::size_t total = 0;
        std::vector<xmlNodePtr> stack;
        if (first) stack.push_back(first);
        while (!stack.empty() && total <= budget_) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            if (n->next) stack.push_back(n->next);
            switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                total = add(total, n->content ? static_cast<std::size_t>(xmlStrlen(n->content)) : 0);
                break;
            case XML_ENTITY_REF_NODE:
                if (xmlEntityPtr ent = entityOf(n)) total = add(total, ofEntity(ent));
                break;
            case XML_ELEMENT_NODE:
                if (n->properties) stack.push_back(reinterpret_cast<xmlNodePtr>(n->properties));
                if (n->children) stack.push_back(n->children);
                break;
            case XML_ATTRIBUTE_NODE:
            case XML_DOCUMENT_NODE:
                if (n->children) stack.push_back(n->children);
                break;
            default: break;
            }
        }
        return total;
    }

    // The text one reference to ent stands for.
    std::size_t ofEntity(xmlEntityPtr ent) {
        constexpr std::size_t kVisiting = kLoop - 1;
        auto it = memo_.find(ent);
        if (it != memo_.end()) {
            if (it->second != kVisiting) return it->second;
            if (!loop_) loop_ = ent;
            return kLoop;
        }
        memo_[ent] = kVisiting;
        // Content never parsed (an entity used only where it is read as text) counts as written.
        std::size_t length = ent->children  ? ofNodes(ent->children)
                             : ent->content ? static_cast<std::size_t>(xmlStrlen(ent->content))
                                            : 0;
        memo_[ent] = length;
        return length;
    }

    xmlEntityPtr loop() const { return loop_; }  // the first entity found to refer to itself

private:
    std::size_t budget_;
    xmlEntityPtr loop_ = nullptr;
    std::unordered_map<xmlEntityPtr, std::size_t> memo_;
};

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t mb = std::size_t{1} << 20;
    if (bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
    return std::to_string(bytes) + " bytes";
}
}  // namespace

std::size_t expansionBudget(std::size_t inputBytes) {
    return inputBytes > kMinimumBudget / kBudgetFactor ? std::max(kMinimumBudget, inputBytes * kBudgetFactor)
                                                       : kMinimumBudget;
}

std::string expansionRefusal(xmlDocPtr doc, std::size_t inputBytes) {
    const std::size_t budget = expansionBudget(inputBytes);
    Measure measure(budget);
    std::size_t total = measure.ofNodes(doc->children);
    if (xmlEntityPtr ent = measure.loop())
        return "The entity '" + str(ent->name) + "' refers to itself, directly or through other entities.";
    if (total > budget)
        return "The document's entity references expand to more than " + sizeText(budget) +
               " of text, the limit for this document (ten times its size, at least 16 MB).";
    return "";
}

namespace {
// The entities the literal text of one refers to: general ones by "&name;", parameter ones by
// "%name;" (character references are no entities).
std::vector<xmlEntityPtr> referencedBy(xmlDocPtr doc, xmlEntityPtr ent) {
    std::vector<xmlEntityPtr> out;
    const std::string text = ent->content ? str(ent->content) : std::string();
    for (std::size_t at = text.find_first_of("&%"); at != std::string::npos; at = text.find_first_of("&%", at + 1)) {
        const std::size_t end = text.find(';', at + 1);
        if (end == std::string::npos) break;
        if (text[at + 1] == '#' || end == at + 1) continue;
        const std::string name = text.substr(at + 1, end - at - 1);
        if (name.find_first_of(" \t\r\n&%<") != std::string::npos) continue;
        xmlEntityPtr target = text[at] == '&' ? xmlGetDocEntity(doc, xs(name)) : xmlGetParameterEntity(doc, xs(name));
        if (target) out.push_back(target);
    }
    return out;
}

bool isExternal(xmlEntityPtr ent) {
    return ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || ent->etype == XML_EXTERNAL_PARAMETER_ENTITY;
}

// Whether the entities declared so far refer to themselves through their literal text
// (external ones, whose text is not at hand, count as referring to none); externals tells
// whether there are any.
bool loops(xmlDocPtr doc, bool& externals) {
    std::vector<xmlEntityPtr> all;
    auto collect = [](void* payload, void* list, const xmlChar*) {
        static_cast<std::vector<xmlEntityPtr>*>(list)->push_back(static_cast<xmlEntityPtr>(payload));
    };
    for (xmlDtdPtr dtd : {doc->intSubset, doc->extSubset}) {
        if (!dtd) continue;
        if (dtd->entities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), collect, &all);
        if (dtd->pentities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), collect, &all);
    }
    enum class Mark { fresh, open, done };
    std::unordered_map<xmlEntityPtr, Mark> marks;
    for (xmlEntityPtr start : all) {
        if (isExternal(start)) externals = true;
        if (marks[start] != Mark::fresh) continue;
        // Depth-first without recursion: each frame is an entity and the references left to follow.
        std::vector<std::pair<xmlEntityPtr, std::vector<xmlEntityPtr>>> stack;
        marks[start] = Mark::open;
        stack.emplace_back(start, referencedBy(doc, start));
        while (!stack.empty()) {
            auto& [ent, next] = stack.back();
            if (isExternal(ent)) externals = true;
            if (next.empty()) {
                marks[ent] = Mark::done;
                stack.pop_back();
                continue;
            }
            xmlEntityPtr target = next.back();
            next.pop_back();
            Mark& m = marks[target];
            if (m == Mark::open) return true;
            if (m == Mark::fresh) {
                m = Mark::open;
                stack.emplace_back(target, referencedBy(doc, target));
            }
        }
    }
    return false;
}
}  // namespace

std::string entityStopReason(xmlDocPtr doc, int depth, const std::string& message) {
    bool externals = false;
    if (!doc || loops(doc, externals)) return message;
    constexpr int kNestingLimit = 40;  // libxml2's, without its option for huge documents
    // Nested that deep, an external entity may well refer to itself.
    if (depth >= kNestingLimit && externals) return message;
    if (depth >= kNestingLimit)
        return "The document's entity references are nested deeper than the limit of " + std::to_string(kNestingLimit) +
               " levels.";
    return "The document's entity references expand to more than ten times the document's size in text, the "
           "limit for this document.";
}

std::string defaultsRefusal(std::size_t inputBytes) {
    return "The attributes the document takes from the defaults of its DTD stand for more than " +
           sizeText(expansionBudget(inputBytes)) +
           " of text, the limit for this document (ten times its size, at least 16 MB).";
}

bool expansionSurelyWithin(const EntityUses& uses, std::size_t inputBytes, std::size_t defaultedBytes) {
    // Decoded text takes at most four bytes of UTF-8 for each byte of input in any encoding.
    constexpr std::size_t kTextPerInputByte = 4;
    const std::size_t budget = expansionBudget(inputBytes);
    const std::size_t written = inputBytes > budget / kTextPerInputByte ? budget : inputBytes * kTextPerInputByte;
    const std::size_t own = std::min(budget, written + std::min(budget, defaultedBytes));
    if (own >= budget) return false;
    Measure measure(budget - own);
    std::size_t total = 0;
    for (const auto& [decl, count] : uses) {
        if (!decl || decl->type != XML_ENTITY_DECL) continue;
        const std::size_t each = measure.ofEntity(reinterpret_cast<xmlEntityPtr>(decl));
        if (measure.loop() || (each && count > (budget - own) / each)) return false;
        total = add(total, each * count);
        if (total > budget - own) return false;
    }
    return true;
}

}  // namespace xmlservice::detail
