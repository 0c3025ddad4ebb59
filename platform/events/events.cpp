#include "platform/events/events.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace events {
namespace {

class QueueLoop : public Loop {
public:
    void post(Task task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        posted_.notify_all();
    }
    void processPending() override {
        std::deque<Task> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
        }
        for (auto& task : batch) task();
    }
    // Waits a little for a post, so waitFor does not spin.
    void waitForPost(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, limit, [&] { return !tasks_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
};

QueueLoop& queue() {
    static QueueLoop loop;
    return loop;
}
std::atomic<Loop*> host{nullptr};

Loop& current() {
    Loop* loop = host.load();
    return loop ? *loop : queue();
}

}  // namespace

void post(Task task) { current().post(std::move(task)); }

void processPending() { current().processPending(); }

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        processPending();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        auto slice = std::min<std::chrono::milliseconds>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), std::chrono::milliseconds(5));
        if (host.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else queue().waitForPost(slice);
    }
}

void installLoop(Loop* loop) { host.store(loop); }

bool hostLoopInstalled() { return host.load() != nullptr; }

}  // namespace events
