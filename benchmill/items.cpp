/*
 * Builds the same ten-item list by two routes, as concatenated text and as document nodes, and
 * offers four techniques that either keep that form or convert it to the other. The caller's
 * counter drives the item loops and is left at 11. Each technique reduces its product to one
 * number in a shared volatile variable, then drops it.
 */
#include "benchmill/items.h"

#include <string_view>

namespace benchmill {
namespace {

// The search resumes after each match in the source, so inserted text is not searched again: "&"
// becomes "&amp;" once. The searched text must not be empty, or the position would stop advancing.
void replaceAll(std::string& text, std::string_view what, std::string_view by) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
        out.append(text, from, at - from);
        out.append(by);
    }
    out.append(text, from, std::string::npos);
    text.swap(out);
}

// Keeps a dropped result observable, so the optimiser cannot remove the work that made it.
volatile std::size_t sink;

}  // namespace

std::string replaceSpecialChars(const std::string& sPassed) {
    std::string text = sPassed;
    // The later steps insert ampersands of their own; after them, this one would turn "&lt;" into
    // "&amp;lt;".
    replaceAll(text, "&", "&amp;");
    replaceAll(text, "<", "&lt;");
    replaceAll(text, ">", "&gt;");
    replaceAll(text, "\"", "&quot;");
    replaceAll(text, "'", "&apos;");
    return text;
}

std::string itemsString(std::int32_t& lCounter) {
    std::string text;
    text += "<?xml version=\"1.0\"?>";
    text += "\r\n";
    text += "<items>";
    for (lCounter = 1; lCounter <= 10; ++lCounter) {
        text += "<item ";
        // Items 1 to 5 open as "<item >"; items 6 to 10 carry someAttribute, "6" to "10".
        if (lCounter > 5) {
            text += "someAttribute=";
            text += '"';
            text += std::to_string(lCounter);
            text += '"';
        }
        text += ">";
        text += replaceSpecialChars(kSampleText);
        text += "</item>";
    }
    text += "</items>";
    return text;
}

xmlservice::Document itemsDocument(std::int32_t& lCounter) {
    auto document = xmlservice::Document::create();
    auto items = document.createElement("items");
    document.setDocumentElement(items);
    // The root must already be in the document, being the node the declaration is placed in front
    // of.
    document.insertBefore(document.createProcessingInstruction("xml", " version=\"1.0\""), items);
    for (lCounter = 1; lCounter <= 10; ++lCounter) {
        auto item = document.createElement("item");
        items.appendChild(item);
        if (lCounter > 5) item.setAttribute("someAttribute", std::to_string(lCounter));
        item.setText(kSampleText);
    }
    return document;
}

void BuildItemsString(std::int32_t& lCounter) { sink = itemsString(lCounter).size(); }

void BuildItemsStringFromDom(std::int32_t& lCounter) { sink = itemsDocument(lCounter).xml().size(); }

void BuildItemsDocumentFromString(std::int32_t& lCounter) {
    std::string text = itemsString(lCounter);
    auto document = xmlservice::Document::create();
    sink = document.loadXML(text);  // its success is not looked at
}

void BuildItemsDocument(std::int32_t& lCounter) { sink = itemsDocument(lCounter).isNull(); }

}  // namespace benchmill
