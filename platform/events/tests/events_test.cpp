#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/events/events.h"

TEST(EventsTest, PostedTasksRunOnlyWhenPendingWorkIsProcessed) {
    std::vector<int> ran;
    events::post([&] { ran.push_back(1); });
    events::post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    events::processPending();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(EventsTest, TasksPostedFromAnotherThreadRunOnTheProcessingThread) {
    std::thread::id ranOn;
    bool done = false;
    std::thread worker([&] { events::post([&] { ranOn = std::this_thread::get_id(); done = true; }); });
    worker.join();
    EXPECT_TRUE(events::waitFor([&] { return done; }, std::chrono::seconds(5)));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(EventsTest, WaitForGivesUpAfterItsTimeout) {
    EXPECT_FALSE(events::waitFor([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(EventsTest, AnInstalledLoopReceivesThePosts) {
    struct Recorder : events::Loop {
        int posted = 0;
        void post(events::Task) override { ++posted; }
        void processPending() override {}
    } recorder;
    events::installLoop(&recorder);
    events::post([] {});
    events::installLoop(nullptr);
    EXPECT_EQ(recorder.posted, 1);
    EXPECT_FALSE(events::hostLoopInstalled());
}
