#include "platform/events/events.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace events {
namespace {

class QueueLoop : public Loop {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void processPending() override {
        std::deque<Task> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
        }
        for (auto& task : batch) task();
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

// Counts the posts into whichever loop is current, so that waitFor sleeps until the next
// post instead of polling: a completion reported by a post is seen the moment it arrives.
class PostSignal {
public:
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    void raise() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    void waitPast(std::uint64_t seen, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return count_ != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

QueueLoop& queue() {
    static QueueLoop loop;
    return loop;
}
PostSignal& posts() {
    static PostSignal signal;
    return signal;
}
std::atomic<Loop*> host{nullptr};

Loop& current() {
    Loop* loop = host.load();
    return loop ? *loop : queue();
}

// How long waitFor leaves a host loop's own events (repaints, timers) unprocessed at most.
constexpr std::chrono::milliseconds kHostSlice{5};

}  // namespace

void post(Task task) {
    current().post(std::move(task));
    posts().raise();
}

void processPending() { current().processPending(); }

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Read before processing: a post that lands while the tasks run ends the wait below.
        const std::uint64_t seen = posts().count();
        processPending();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                    std::chrono::milliseconds(1);
        posts().waitPast(seen, std::min(left, kHostSlice));
    }
}

void installLoop(Loop* loop) { host.store(loop); }

bool hostLoopInstalled() { return host.load() != nullptr; }

}  // namespace events
