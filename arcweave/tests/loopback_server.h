#pragma once
// A tiny HTTP server on 127.0.0.1 with an ephemeral port, for tests: serves fixed texts by
// path from its own thread until it is destroyed.

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace arcweave::testing {

class LoopbackServer {
public:
    // Starts serving `files` (path such as "/dir/a.xml" -> body); unknown paths get 404.
    explicit LoopbackServer(std::map<std::string, std::string> files);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string origin() const;
    // Each answer waits this long before it goes out (a slow server).
    void setDelay(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
    // The number of requests answered so far.
    int requests() const { return requests_; }

private:
    void serve();
    void answer(int client);

    std::map<std::string, std::string> files_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<long> delayMs_{0};
    std::thread thread_;
};

}  // namespace arcweave::testing
