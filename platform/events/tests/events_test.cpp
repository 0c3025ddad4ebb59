#include <gtest/gtest.h>

#include <mutex>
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
    std::thread worker([&] {
        events::post([&] {
            ranOn = std::this_thread::get_id();
            done = true;
        });
    });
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

// With a host loop installed, waitFor sleeps until a post arrives instead of polling: a
// completion posted 60 ms later is waited for with a handful of passes over the loop, not
// one pass per millisecond.
TEST(EventsTest, WaitForAHostLoopWakesOnThePostInsteadOfPolling) {
    struct HostLoop : events::Loop {
        std::mutex mutex;
        std::vector<events::Task> tasks;
        int passes = 0;
        void post(events::Task task) override {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        void processPending() override {
            ++passes;
            std::vector<events::Task> batch;
            {
                std::lock_guard lock(mutex);
                batch.swap(tasks);
            }
            for (auto& task : batch) task();
        }
    } loop;
    events::installLoop(&loop);
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        events::post([&] { done = true; });
    });
    const bool finished = events::waitFor([&] { return done; }, std::chrono::seconds(10));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    worker.join();
    events::installLoop(nullptr);
    EXPECT_TRUE(finished);
    // A pass at most every 5 ms of the wait while nothing is posted (a loaded machine makes
    // the wait longer, never the sleeps shorter), and one for the post itself; polling every
    // millisecond would make about five times as many.
    EXPECT_LE(loop.passes, waited / 5 + 3) << waited << " ms";
}
