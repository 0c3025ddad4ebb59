#pragma once
// How a test that cannot run says why.

#include <stdexcept>
#include <string>

#include "platform/component/error.h"

namespace benchmill {

// A test that cannot run: a missing data file, a document without the element it needs.
class TestFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of a raised error as the bench shows it: "Error 91: Object variable ... (source)".
std::string describe(const component::Error& error);

}  // namespace benchmill
