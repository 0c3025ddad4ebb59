#pragma once
// What every nodesmith test starts from: a CDomFunctions object created by class id, as the
// DOM explorer creates it, and small documents loaded synchronously.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "nodesmith/cdomfunctions.h"
#include "platform/component/runtime.h"
#include "xmlservice/document.h"

namespace nodesmith::testing {

using component::VFalse;
using component::VTrue;
using xmlservice::Document;
using xmlservice::Node;

inline std::shared_ptr<_CDomFunctions> createFunctions() {
    return component::create<_CDomFunctions>(kCDomFunctionsClassId);
}

// A document holding xml, loaded synchronously; the test fails when it does not load.
inline Document loadDocument(const std::string& xml) {
    Document document = Document::create();
    document.setAsync(false);
    const bool loaded = document.loadXML(xml);
    EXPECT_TRUE(loaded) << xml << ": " << document.parseError().reason;
    return document;
}

// The four members of the error record, compared as one value.
struct Record {
    std::int32_t number;
    std::string description;
    std::string source;
    std::int32_t dom;
    friend bool operator==(const Record&, const Record&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Record& r) {
        return out << "{" << r.number << ", \"" << r.description << "\", \"" << r.source << "\", " << r.dom << "}";
    }
};

inline Record recordOf(_CDomFunctions& functions) {
    return {functions.ErrorNumber(), functions.ErrorDescription(), functions.ErrorSource(), functions.domError()};
}

inline const Record kCleared{0, "", "", 0};

class NodesmithTest : public ::testing::Test {
protected:
    std::shared_ptr<_CDomFunctions> functions = createFunctions();
    Record record() const { return recordOf(*functions); }
};

}  // namespace nodesmith::testing
