// Allocation failures in the edits: for every allocation an edit makes, that one fails; the
// edit must then fail with "Out of memory" (7) and leave the document as it was, or do
// without the allocation and succeed whole.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "xmlservice/detail/allocation.h"
#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using detail::allocationFailed;
using detail::failAllocation;

constexpr const char* kBefore =
    "<!DOCTYPE r [<!ENTITY ent 'entity text'>]><r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--></r>";

struct Edit {
    const char* name;
    std::function<void(Document&)> run;
    std::string after;  // the root's text once the edit succeeded
};

Node textOf(Document& doc) { return doc.documentElement().firstChild().firstChild(); }

TEST(OutOfMemory, EveryEditFailsWithOutOfMemoryAndLeavesTheDocumentAsItWas) {
    const Edit edits[] = {
        {"createElement", [](Document& d) { d.documentElement().appendChild(d.createElement("e")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><e/></r>"},
        {"createElement with a prefix", [](Document& d) { d.documentElement().appendChild(d.createElement("p:e")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><p:e/></r>"},
        {"createTextNode", [](Document& d) { d.documentElement().appendChild(d.createTextNode("more")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note-->more</r>"},
        {"createComment", [](Document& d) { d.documentElement().appendChild(d.createComment("said")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><!--said--></r>"},
        {"createCDATASection", [](Document& d) { d.documentElement().appendChild(d.createCDATASection("x<y")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><![CDATA[x<y]]></r>"},
        {"createProcessingInstruction",
         [](Document& d) { d.documentElement().appendChild(d.createProcessingInstruction("pi", "data")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><?pi data?></r>"},
        {"createEntityReference", [](Document& d) { d.documentElement().appendChild(d.createEntityReference("ent")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note-->&ent;</r>"},
        {"createAttribute",
         [](Document& d) {
             Node a = d.createAttribute("b");
             a.setValue("two");
             d.documentElement().setAttributeNode(a);
         },
         "<r xmlns:p=\"urn:p\" a=\"1\" b=\"two\"><t>some text</t><c k=\"v\"/><!--note--></r>"},
        {"createNode", [](Document& d) { d.documentElement().appendChild(d.createNode(1, "q:e", "urn:q")); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><q:e xmlns:q=\"urn:q\"/></r>"},
        {"cloneNode deep",
         [](Document& d) { d.documentElement().appendChild(d.documentElement().firstChild().cloneNode(true)); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><t>some text</t></r>"},
        {"cloneNode of an element with attributes",
         [](Document& d) {
             Node c = d.documentElement().firstChild().nextSibling();
             d.documentElement().appendChild(c.cloneNode(false));
         },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--><c k=\"v\"/></r>"},
        {"splitText", [](Document& d) { textOf(d).splitText(4); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--></r>"},
        {"appendData", [](Document& d) { textOf(d).appendData(" and more"); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text and more</t><c k=\"v\"/><!--note--></r>"},
        {"insertData", [](Document& d) { textOf(d).insertData(4, " new"); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some new text</t><c k=\"v\"/><!--note--></r>"},
        {"replaceData", [](Document& d) { textOf(d).replaceData(0, 4, "any"); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>any text</t><c k=\"v\"/><!--note--></r>"},
        {"deleteData", [](Document& d) { textOf(d).deleteData(0, 5); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>text</t><c k=\"v\"/><!--note--></r>"},
        {"setData", [](Document& d) { textOf(d).setData("other"); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>other</t><c k=\"v\"/><!--note--></r>"},
        {"setNodeValue of a comment", [](Document& d) { d.documentElement().lastChild().setNodeValue("changed"); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--changed--></r>"},
        {"setText", [](Document& d) { d.documentElement().firstChild().setText("replaced"); },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>replaced</t><c k=\"v\"/><!--note--></r>"},
        {"setValue of an attribute", [](Document& d) { d.documentElement().getAttributeNode("a").setValue("2"); },
         "<r xmlns:p=\"urn:p\" a=\"2\"><t>some text</t><c k=\"v\"/><!--note--></r>"},
        {"setNodeValue of a namespace declaration",
         [](Document& d) { d.documentElement().getAttributeNode("xmlns:p").setNodeValue("urn:new"); },
         "<r xmlns:p=\"urn:new\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--></r>"},
        {"setAttribute with a prefix", [](Document& d) { d.documentElement().setAttribute("p:z", "9"); },
         "<r xmlns:p=\"urn:p\" a=\"1\" p:z=\"9\"><t>some text</t><c k=\"v\"/><!--note--></r>"},
        {"insertBefore",
         [](Document& d) {
             Node r = d.documentElement();
             r.insertBefore(r.lastChild(), r.firstChild());
         },
         "<r xmlns:p=\"urn:p\" a=\"1\"><!--note--><t>some text</t><c k=\"v\"/></r>"},
        {"normalize",
         [](Document& d) {
             textOf(d).splitText(4);
             d.documentElement().normalize();
         },
         "<r xmlns:p=\"urn:p\" a=\"1\"><t>some text</t><c k=\"v\"/><!--note--></r>"},
    };
    for (const Edit& edit : edits) {
        for (long n = 1;; ++n) {
            Document doc = testing::parsed(kBefore);
            const std::string before = doc.documentElement().xml();
            failAllocation(n);
            long number = 0;
            std::string description;
            try {
                edit.run(doc);
            } catch (const Error& e) {
                number = e.number;
                description = e.description;
            }
            const bool hit = allocationFailed();
            SCOPED_TRACE(std::string(edit.name) + ", allocation " + std::to_string(n));
            if (!hit) {
                ASSERT_EQ(number, 0) << description;
                EXPECT_EQ(doc.documentElement().xml(), edit.after);
                break;
            }
            if (number == 0) {
                EXPECT_EQ(doc.documentElement().xml(), edit.after);
            } else {
                EXPECT_EQ(number, 7) << description;
                EXPECT_EQ(description, "Out of memory");
                EXPECT_EQ(doc.documentElement().xml(), before);
            }
        }
    }
}

}  // namespace
}  // namespace xmlservice
