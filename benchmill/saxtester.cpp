#include "benchmill/saxtester.h"

#include "platform/events/events.h"

namespace benchmill {

// Receives the parser's events; only the end of the document matters.
class SAXtester::Handler : public xmlservice::SaxHandler {
public:
    explicit Handler(std::weak_ptr<SAXtester> owner) : owner_(std::move(owner)) {}
    void endDocument() override {
        auto finished = Clock::now();
        // Delivered through the event queue, as the parser component's events were.
        events::post([owner = owner_, finished] {
            if (auto tester = owner.lock()) tester->report(1, finished);
        });
    }

private:
    std::weak_ptr<SAXtester> owner_;
};

SAXtester::SAXtester(std::filesystem::path source, ParseReadyHandler parseReady)
    : source_(std::move(source)), parseReady_(std::move(parseReady)) {}

SAXtester::~SAXtester() {
    // A load still running must not call back into a released tester.
    if (!oDOM.isNull()) oDOM.setOnReadyStateChange(nullptr);
}

void SAXtester::StartSax() {
    oSAX = std::make_unique<xmlservice::SaxReader>();
    saxHandler_ = std::make_unique<Handler>(weak_from_this());
    oSAX->setHandler(saxHandler_.get());
    started_ = Clock::now();
    lStartTime = static_cast<std::int32_t>(tickCount(started_));
    (void)oSAX->parseFile(source_.string());  // the result is not used
}

void SAXtester::StartDOM() {
    if (!oDOM.isNull()) oDOM.setOnReadyStateChange(nullptr);
    oDOM = xmlservice::Document::create();
    oDOM.setAsync(true);
    oDOM.setValidateOnParse(false);
    std::weak_ptr<SAXtester> self = weak_from_this();
    oDOM.setOnReadyStateChange([self] {
        auto finished = Clock::now();
        auto tester = self.lock();
        if (tester && tester->oDOM.readyState() == 4) tester->report(2, finished);
    });
    started_ = Clock::now();
    lStartTime = static_cast<std::int32_t>(tickCount(started_));
    oDOM.load(source_.string());
}

void SAXtester::report(std::int32_t parseType, Clock::time_point finished) {
    lastNanoseconds_ = std::chrono::duration_cast<std::chrono::nanoseconds>(finished - started_).count();
    std::int32_t lTime = elapsedTicks(static_cast<std::uint32_t>(lStartTime), tickCount(finished));
    if (parseReady_) parseReady_(lTime, parseType);
}

}  // namespace benchmill
