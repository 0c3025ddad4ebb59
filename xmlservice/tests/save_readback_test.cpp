// A save never writes what a load refuses: trees that edits can build but the parser would
// refuse fail to save with the parser's reason, and the file keeps what it held.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

void twoPrefixes(Document& d, const char* second) {
    Node r = d.documentElement();
    r.setAttribute("xmlns:p", "urn:u");
    r.setAttribute("xmlns:q", second);
    r.setAttribute("p:a", "1");
    r.setAttribute("q:a", "2");
}

TEST(SaveReadBack, WhatALoadWouldRefuseIsNotSavedAndWhatItReadsIs) {
    const std::string path = ::testing::TempDir() + "xmlservice_readback_" + std::to_string(::getpid()) + ".xml";
    struct Row {
        const char* name;
        const char* text;  // the document before the edit
        std::function<void(Document&)> edit;
        std::string reason;  // empty: saved and read back as it was
    };
    const Row rows[] = {
        {"a reference to an undeclared entity", "<r/>",
         [](Document& d) { d.documentElement().appendChild(d.createEntityReference("nowhere")); },
         "Entity 'nowhere' not defined"},
        {"one in an attribute's value", "<r a='x'/>",
         [](Document& d) { d.documentElement().getAttributeNode("a").appendChild(d.createEntityReference("nowhere")); },
         "Entity 'nowhere' not defined"},
        {"a reference to a declared entity", "<!DOCTYPE r [<!ENTITY e 'text'>]><r/>",
         [](Document& d) { d.documentElement().appendChild(d.createEntityReference("e")); }, ""},
        {"a reference to a predefined entity", "<r/>",
         [](Document& d) { d.documentElement().appendChild(d.createEntityReference("amp")); }, ""},
        {"an xml instruction inside", "<r/>",
         [](Document& d) { d.documentElement().appendChild(d.createProcessingInstruction("xml", "version='1.0'")); },
         "XML declaration allowed only at the start of the document"},
        {"an xml instruction after the root", "<r/>",
         [](Document& d) { d.appendChild(d.createProcessingInstruction("xml", "version='1.0'")); },
         "XML declaration allowed only at the start of the document"},
        {"an xml instruction first", "<r/>",
         [](Document& d) {
             d.insertBefore(d.createProcessingInstruction("xml", "version='1.0'"), d.documentElement());
         },
         ""},
        {"an XML instruction first", "<r/>",
         [](Document& d) {
             d.insertBefore(d.createProcessingInstruction("XML", "version='1.0'"), d.documentElement());
         },
         "Invalid PI name"},
        {"an Xml instruction inside", "<r/>",
         [](Document& d) { d.documentElement().appendChild(d.createProcessingInstruction("Xml", "a")); },
         "Invalid PI name"},
        {"an xml-stylesheet instruction", "<r/>",
         [](Document& d) {
             d.insertBefore(d.createProcessingInstruction("xml-stylesheet", "href='s'"), d.documentElement());
         },
         ""},
        {"one attribute through two prefixes", "<r/>", [](Document& d) { twoPrefixes(d, "urn:u"); },
         "Namespaced Attribute a in 'urn:u' redefined"},
        {"one name in two namespaces", "<r/>", [](Document& d) { twoPrefixes(d, "urn:v"); }, ""},
        {"one attribute by created nodes", "<r xmlns:p='urn:u' xmlns:q='urn:u'><c/></r>",
         [](Document& d) {
             Node c = d.documentElement().firstChild();
             for (const char* name : {"p:a", "q:a"}) {
                 Node a = d.createNode(2, name, "urn:u");
                 a.setValue("1");
                 c.setAttributeNode(a);
             }
         },
         "Namespaced Attribute a in 'urn:u' redefined"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(path) << "<old/>";
        Document doc = testing::parsed(row.text);
        row.edit(doc);
        std::string error;
        try {
            doc.save(path);
        } catch (const Error& e) {
            error = e.description;
        }
        std::stringstream file;
        file << std::ifstream(path).rdbuf();
        if (!row.reason.empty()) {
            EXPECT_EQ(error, "The document could not be saved to " + path + ": " + row.reason);
            EXPECT_EQ(file.str(), "<old/>");
            continue;
        }
        EXPECT_EQ(error, "");
        Document back = Document::create();
        back.setAsync(false);
        back.setValidateOnParse(false);
        EXPECT_TRUE(back.load(path)) << back.parseError().reason << "\n" << file.str();
        EXPECT_EQ(back.documentElement().xml(), doc.documentElement().xml());
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace xmlservice
