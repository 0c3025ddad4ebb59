#pragma once
// A small HTTP server on the loopback interface for the service's tests: serves fixed
// bodies by path, 404 for the rest, and one path that never answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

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
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static constexpr const char* kSilentPath = "/silent";

private:
    void serve() {
        while (!stop_) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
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
            if (path == kSilentPath) {
                // Never answer: the client's time limit has to end the wait.
                std::thread([client] {
                    char b[64];
                    while (::recv(client, b, sizeof b, 0) > 0) {}
                    ::close(client);
                }).detach();
                continue;
            }
            auto it = bodies_.find(path);
            std::string status = it == bodies_.end() ? "404 Not Found" : "200 OK";
            std::string body = it == bodies_.end() ? "missing" : it->second;
            std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::map<std::string, std::string> bodies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace xmlservice::testing
