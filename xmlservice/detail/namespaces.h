#pragma once
// Private: namespace repair after a subtree was linked in or a declaration changed.

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "xmlservice/detail/strings.h"

namespace xmlservice::detail {

// The declarations in scope along one walk of a subtree, so that a name's prefix is looked up
// in the walk's own record rather than by a search up through every ancestor: a deep subtree
// moved whole (the root of a deeply nested document into a new one) is then repaired in one
// pass, not in a pass times its depth. Answers as xmlSearchNs does on the element being fixed.
class NsScope {
public:
    explicit NsScope(xmlNodePtr root) : above_(root->parent) {}
    // The element whose names are fixed next; its ancestors below the root were entered.
    void visit(xmlNodePtr element) { current_ = element; }
    // After its names were fixed: the element's declarations (and its own namespace, which
    // xmlSearchNs also takes from an ancestor) are in scope for its descendants.
    void enter(xmlNodePtr element) {
        const std::size_t mark = pushed_.size();
        if (element->ns) push(element->ns);
        std::vector<xmlNsPtr> declarations;
        for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) declarations.push_back(ns);
        for (auto it = declarations.rbegin(); it != declarations.rend(); ++it) push(*it);  // the first wins
        entered_.push_back({element, mark});
    }
    void leave(xmlNodePtr element) {
        if (entered_.empty() || entered_.back().first != element) return;
        const std::size_t mark = entered_.back().second;
        entered_.pop_back();
        while (pushed_.size() > mark) {
            byPrefix_[key(pushed_.back()->prefix)].pop_back();
            pushed_.pop_back();
        }
    }
    // Whether this record answers for a search from node.
    bool answers(xmlNodePtr node) const { return node == current_; }
    xmlNsPtr search(xmlDocPtr doc, const xmlChar* prefix) {
        for (xmlNsPtr ns = current_->nsDef; ns; ns = ns->next)
            if (ns->href && matches(ns->prefix, prefix)) return ns;
        const auto it = byPrefix_.find(key(prefix));
        if (it != byPrefix_.end() && !it->second.empty()) return it->second.back();
        // Above the subtree nothing changes during the walk: searched once per prefix.
        const auto [at, added] = outside_.try_emplace(key(prefix), nullptr);
        if (added && above_) at->second = xmlSearchNs(doc, above_, prefix);
        return at->second;
    }

private:
    static std::string key(const xmlChar* prefix) { return prefix ? ":" + str(prefix) : std::string(); }
    static bool matches(const xmlChar* a, const xmlChar* b) { return (!a && !b) || (a && b && xmlStrEqual(a, b)); }
    void push(xmlNsPtr ns) {
        if (!ns->href) return;
        byPrefix_[key(ns->prefix)].push_back(ns);
        pushed_.push_back(ns);
    }

    xmlNodePtr above_;
    xmlNodePtr current_ = nullptr;
    std::unordered_map<std::string, std::vector<xmlNsPtr>> byPrefix_;
    std::vector<xmlNsPtr> pushed_;
    std::vector<std::pair<xmlNodePtr, std::size_t>> entered_;
    std::unordered_map<std::string, xmlNsPtr> outside_;
};

// While it lives, the namespace searches of the names fixed on this thread are answered from
// scope (when not null) for the element scope visits.
class ActiveNsScope {
public:
    explicit ActiveNsScope(NsScope* scope);
    ~ActiveNsScope();
    ActiveNsScope(const ActiveNsScope&) = delete;
    ActiveNsScope& operator=(const ActiveNsScope&) = delete;

private:
    NsScope* previous_;
};

// The library's own: hidden, so that calls between its files are direct.
#pragma GCC visibility push(hidden)

// Binds prefixed names written without a namespace, and repairs namespace references that
// point outside the subtree's scope, after the subtree was linked in.
void fixNamespaces(xmlNodePtr node);
// The same after a declaration of one prefix (nullptr: the default one) changed on node: only
// the names written with that prefix can change their meaning.
void fixNamespacesOfPrefix(xmlNodePtr node, const xmlChar* prefix);
// The names of one element and of its attributes, as fixNamespaces fixes them.
void fixNamesOf(xmlNodePtr element);

#pragma GCC visibility pop

}  // namespace xmlservice::detail
