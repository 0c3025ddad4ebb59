// Allocation failures: the n-th allocation of libxml2 on the test's thread fails, for every n
// a call makes, so that each place a call allocates is tried once. The call must fail with
// "Out of memory" and change nothing (an edit may also do without and succeed whole).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "xmlservice/detail/allocation.h"
#include "xmlservice/document.h"
#include "xmlservice/tests/support.h"

namespace xmlservice {
namespace {

using detail::allocationFailed;
using detail::failAllocation;

TEST(OutOfMemory, ALoadWhoseAllocationFailsFailsWithOutOfMemoryAndKeepsTheDocument) {
    const std::string text =
        "<?xml version='1.0'?><!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT c EMPTY><!ATTLIST c d CDATA 'taken'>"
        "<!ENTITY e 'entity text'>]><r a='1' b='two'>text &e;<c/><c d='own'/><!--note--></r>";
    const std::string path = ::testing::TempDir() + "xmlservice_memory_" + std::to_string(::getpid()) + ".xml";
    std::ofstream(path) << text;
    int failures = 0;
    for (long n = 1;; ++n) {
        Document doc = testing::parsed("<old/>");
        doc.setValidateOnParse(false);
        failAllocation(n);
        const bool fromFile = n % 2 == 0;  // the file's input reads in pieces, the text's at once
        const bool ok = fromFile ? doc.load(path) : doc.loadXML(text);
        if (!allocationFailed()) break;  // the load made fewer allocations than n
        SCOPED_TRACE("allocation " + std::to_string(n));
        // libxml2 would often go on without what it asked for (a declaration, a value).
        EXPECT_FALSE(ok) << doc.xml();
        ++failures;
        EXPECT_EQ(doc.parseError().reason, "Out of memory");
        EXPECT_EQ(doc.parseError().errorCode, 7);
        EXPECT_EQ(doc.xml(), "<old/>\n");
    }
    EXPECT_GT(failures, 10);
    std::remove(path.c_str());
}

TEST(OutOfMemory, SetAttributeFailsWithOutOfMemoryAndKeepsTheOldValue) {
    for (const char* name : {"a", "b", "xmlns:p"}) {
        for (long n = 1;; ++n) {
            Document doc = testing::parsed("<r a='old' xmlns:p='urn:old'/>");
            Node root = doc.documentElement();
            const std::optional<std::string> before = root.getAttribute(name);
            failAllocation(n);
            long number = 0;
            std::string description;
            try {
                root.setAttribute(name, "new value");
            } catch (const Error& e) {
                number = e.number;
                description = e.description;
            }
            if (!allocationFailed()) break;
            SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n));
            if (number == 0) {
                EXPECT_EQ(root.getAttribute(name), "new value");
            } else {
                EXPECT_EQ(number, 7);
                EXPECT_EQ(description, "Out of memory");
                EXPECT_EQ(root.getAttribute(name), before);
            }
        }
    }
}

}  // namespace
}  // namespace xmlservice
