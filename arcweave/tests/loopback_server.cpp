#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace arcweave::testing {

LoopbackServer::LoopbackServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // ephemeral
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // Set before the shutdown, so that the loop woken from accept sees it and ends.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
    ::close(listener_);
}

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::serve() {
    while (!stopping_) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
            if (stopping_) break;
            continue;
        }
        answer(client);
        ::close(client);
    }
}

void LoopbackServer::answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // "GET /path HTTP/1.1"
    const std::size_t space = request.find(' ');
    const std::size_t end = request.find(' ', space + 1);
    const std::string path = space == std::string::npos ? "" : request.substr(space + 1, end - space - 1);
    const auto file = files_.find(path);
    const std::string body = file == files_.end() ? "not found" : file->second;
    const std::string head = std::string(file == files_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                             "\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    const std::string response = head + body;
    if (const long delay = delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Counted before the answer goes out, so a client that has read it sees the count.
    ++requests_;
    std::size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t put = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

}  // namespace arcweave::testing
