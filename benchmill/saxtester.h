#pragma once
// SAXtester: starts one parse of the play and reports its duration by ParseReady.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "benchmill/ticks.h"
#include "xmlservice/document.h"
#include "xmlservice/sax.h"

namespace benchmill {

// One parse tester. Create it with std::make_shared: its reports go through the event queue
// and are dropped once the tester is released.
class SAXtester : public std::enable_shared_from_this<SAXtester> {
public:
    // parseType is 1 for the SAX parse and 2 for the document load.
    using ParseReadyHandler = std::function<void(std::int32_t lTime, std::int32_t& parseType)>;

    SAXtester(std::filesystem::path source, ParseReadyHandler parseReady);
    ~SAXtester();
    SAXtester(const SAXtester&) = delete;
    SAXtester& operator=(const SAXtester&) = delete;

    // A SAX parse of the source; its end of document raises ParseReady with type 1.
    void StartSax();
    // An asynchronous, non-validating load of the source; completion raises ParseReady with type 2.
    void StartDOM();

    // The duration of the last reported parse in nanoseconds, beside its whole milliseconds.
    std::optional<std::int64_t> lastNanoseconds() const { return lastNanoseconds_; }

    std::int32_t lStartTime = 0;  // tick count read just before the parse started

private:
    class Handler;
    void report(std::int32_t parseType, Clock::time_point finished);

    std::filesystem::path source_;
    ParseReadyHandler parseReady_;
    std::unique_ptr<xmlservice::SaxReader> oSAX;
    std::unique_ptr<Handler> saxHandler_;
    xmlservice::Document oDOM;
    Clock::time_point started_;
    std::optional<std::int64_t> lastNanoseconds_;
};

}  // namespace benchmill
