#pragma once
// A small HTTP server on the loopback interface for the service's tests: serves fixed
// bodies by path, 404 for the rest, one path that never answers and one whose body never
// ends. It counts the requests of each path and the silent connections the client closed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xmlservice::testing {

class HttpServer {
public:
    explicit HttpServer(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listener_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        {
            std::lock_guard lock(mutex_);
            for (int client : clients_) ::shutdown(client, SHUT_RDWR);
        }
        for (auto& t : handlers_) t.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Paths below these never answer, and answer with a body without end ("<r>" and then
    // elements for ever).
    static constexpr const char* kSilentPath = "/silent";
    static constexpr const char* kEndlessPath = "/endless";

    // How often a path was asked for.
    int hits(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }
    // How many silent connections the client has closed.
    int silentClosed() const { return silentClosed_; }

    // Waits (at most limit) until done() holds; true when it does.
    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    void serve() {
        while (!stop_) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            clients_.push_back(client);
            handlers_.emplace_back([this, client] { handle(client); });
        }
    }

    void handle(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        auto start = request.find(' ');
        auto end = request.find(' ', start + 1);
        std::string path = start == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        {
            std::lock_guard lock(mutex_);
            ++hits_[path];
        }
        if (path.rfind(kSilentPath, 0) == 0) {
            // Never answer: the client's time limit or its cancellation has to end the wait.
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            if (!stop_) ++silentClosed_;
        } else if (path.rfind(kEndlessPath, 0) == 0) {
            std::string chunk = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<r>";
            while (!stop_ && ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
                chunk.clear();
                for (int i = 0; i < 1024; ++i) chunk += "<a>endless</a>\n";
            }
        } else {
            auto it = bodies_.find(path);
            std::string status = it == bodies_.end() ? "404 Not Found" : "200 OK";
            std::string body = it == bodies_.end() ? "missing" : it->second;
            std::string response = "HTTP/1.1 " + status +
                                   "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        }
        std::lock_guard lock(mutex_);
        ::close(client);
        std::erase(clients_, client);
    }

    std::map<std::string, std::string> bodies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> silentClosed_{0};
    mutable std::mutex mutex_;
    std::map<std::string, int> hits_;
    std::vector<int> clients_;
    std::vector<std::thread> handlers_;
    std::thread thread_;
};

}  // namespace xmlservice::testing
