// Placeholder while the model is written: every entry raises "Not implemented yet".
#include "platform/wordproc/builder.h"

namespace wordproc {
namespace {
[[noreturn]] void notYet() { throw component::Error(kErrCommandFailed, "Not implemented yet", kErrorSource); }
}  // namespace
Application Application::create() { notYet(); }
Global::~Global() = default;
}  // namespace wordproc
