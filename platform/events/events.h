#pragma once
// The calling thread's queue of pending work: post now, run later on the loop's thread.

#include <chrono>
#include <functional>

namespace events {

using Task = std::function<void()>;

// A host's event loop (Qt installs its own); without one an in-process queue serves.
class Loop {
public:
    virtual ~Loop() = default;
    virtual void post(Task task) = 0;   // from any thread
    virtual void processPending() = 0;  // on the loop's thread: run what is waiting
};

// Runs task later on the thread that owns the loop. Safe from any thread.
void post(Task task);
// Runs every task waiting now (and those they post, up to a bound), on the calling thread.
void processPending();
// Processes pending tasks until done() holds or the timeout passes; true when done() held.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Installs a host loop (null restores the in-process queue). The loop must outlive its use.
void installLoop(Loop* loop);
// True when a host loop is installed.
bool hostLoopInstalled();

}  // namespace events
