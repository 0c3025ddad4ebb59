/*
 * Stores injected failures in the data behind the application handle, keyed by member name; both
 * functions raise an error when that handle is empty.
 */
#include "platform/wordproc/testkit/faults.h"

#include "platform/wordproc/detail/data.h"

namespace wordproc::testkit {

void failAfter(const Application& app, std::string_view member, long calls, bool persistent) {
    const auto& a = detail::Access::app(app);
    if (!a) component::throwObjectNotSet(kErrorSource);
    // Setting a member again replaces its earlier entry.
    a->faults[std::string(member)] = {calls, persistent};
}

void clearFailures(const Application& app) {
    const auto& a = detail::Access::app(app);
    if (!a) component::throwObjectNotSet(kErrorSource);
    a->faults.clear();
}

}  // namespace wordproc::testkit
