#pragma once
// What every nodesmith test starts from: a CDomFunctions object created by class id, as the
// DOM explorer creates it, and small documents loaded synchronously.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interfaces/cdomfunctions.h"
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

// A document holding xml, loaded synchronously and without validation (the samples declare
// entities, not elements); the test fails when it does not load.
inline Document loadDocument(const std::string& xml) {
    Document document = Document::create();
    document.setAsync(false);
    document.setValidateOnParse(false);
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

// The record of a detected failure.
inline Record detected(const std::string& description, const std::string& source, std::int32_t dom) {
    return {-1, description, source, dom};
}

// The error that call raises when made on the service directly; the test fails when none is.
template <class Call>
component::Error raisedBy(Call call) {
    try {
        call();
    } catch (const component::Error& error) {
        return error;
    }
    ADD_FAILURE() << "the service raised no error";
    return component::Error(0, "");
}

// The record that a trap with sourcePrefix leaves for error.
inline Record trapped(const component::Error& error, const std::string& sourcePrefix) {
    return {static_cast<std::int32_t>(error.number), error.description, sourcePrefix + error.source, 99};
}

// The error a member of a null handle raises.
inline component::Error nullHandleError() {
    return raisedBy([] { (void)Node().nodeType(); });
}

class NodesmithTest : public ::testing::Test {
protected:
    std::shared_ptr<_CDomFunctions> functions = createFunctions();
    Record record() const { return recordOf(*functions); }
};

}  // namespace nodesmith::testing
