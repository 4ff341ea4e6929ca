#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: an ephemeral port, one
// thread per connection, every request recorded, and each reply chosen by
// the test (status, headers, body, chunked or close-delimited framing, pieces
// with pauses, a connection dropped part way through the body, a body that
// never ends, a server that falls silent part way).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace installer::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline bool same_header_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

struct RecordedRequest {
    std::string method;
    std::string target;   // as sent: origin form, or absolute form through a proxy
    HttpHeaders headers;  // in arrival order, names as sent
    std::string body;     // after undoing chunked framing

    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (same_header_name(key, name)) return value;
        }
        return std::nullopt;
    }
};

struct HttpReply {
    enum class Framing { ContentLength, Chunked, CloseDelimited };

    int status = 200;
    std::optional<std::string> status_line;  // sent as it is instead of "HTTP/1.1 <status> Test"
    HttpHeaders headers;
    std::string body;
    Framing framing = Framing::ContentLength;
    std::size_t piece_size = 0;  // 0: the whole body in one send
    std::chrono::milliseconds pause_between_pieces{0};
    std::optional<std::size_t> drop_after;  // close after this many body bytes
    bool endless = false;                   // the body again and again until the client hangs up
    // Silent after this many body bytes until the client hangs up, the
    // server stops, or resume_stalled() is called.
    std::optional<std::size_t> stall_after;

    static HttpReply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8") {
        HttpReply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.headers.emplace_back("Content-Type", std::move(content_type));
        return reply;
    }
};

using HttpHandler = std::function<HttpReply(const RecordedRequest&)>;

class LocalHttpServer {
public:
    explicit LocalHttpServer(HttpHandler handler) : handler_(std::move(handler)) {
        if (::pipe(stop_pipe_) != 0 || ::pipe(resume_pipe_) != 0) throw std::runtime_error("pipe failed");
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close_all();
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LocalHttpServer() {
        (void)::write(stop_pipe_[1], "x", 1);
        acceptor_.join();
        for (auto& connection : connections_) connection.join();
        close_all();
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view target = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Body bytes sent on each connection that has ended, in the order they ended.
    std::vector<std::size_t> body_bytes_sent() const {
        std::lock_guard lock(mutex_);
        return body_bytes_sent_;
    }

    // Lets one stalled reply go on.
    void resume_stalled() { (void)::write(resume_pipe_[1], "x", 1); }

private:
    void close_all() {
        for (int fd : {listener_, stop_pipe_[0], stop_pipe_[1], resume_pipe_[0], resume_pipe_[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Waits until `fd` has data; false once the server is stopping.
    bool wait_readable(int fd) const {
        pollfd watched[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        while (::poll(watched, 2, -1) < 0) {
        }
        return (watched[1].revents & POLLIN) == 0;
    }

    void accept_loop() {
        while (wait_readable(listener_)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            connections_.emplace_back([this, client] {
                serve(client);
                ::close(client);
            });
        }
    }

    // Reads more bytes into `buffer`; false on end of stream or stop.
    bool receive(int fd, std::string& buffer) const {
        if (!wait_readable(fd)) return false;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    bool receive_at_least(int fd, std::string& buffer, std::size_t size) const {
        while (buffer.size() < size) {
            if (!receive(fd, buffer)) return false;
        }
        return true;
    }

    // Sends everything; false when the client has gone or the server is
    // stopping (a client that stops reading cannot hold the server).
    bool send_all(int fd, std::string_view bytes) const {
        while (!bytes.empty()) {
            pollfd watched[2] = {{fd, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
            while (::poll(watched, 2, -1) < 0) {
            }
            if ((watched[1].revents & POLLIN) != 0) return false;
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    static std::string_view trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    }

    static void parse_head(std::string_view head, RecordedRequest& request) {
        std::size_t line_end = head.find("\r\n");
        const std::string_view request_line = head.substr(0, line_end);
        const std::size_t first_blank = request_line.find(' ');
        const std::size_t second_blank = request_line.find(' ', first_blank + 1);
        request.method = std::string(request_line.substr(0, first_blank));
        request.target = std::string(request_line.substr(first_blank + 1, second_blank - first_blank - 1));
        while (line_end != std::string_view::npos && line_end + 2 < head.size()) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string_view line = head.substr(start, line_end - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
        }
    }

    // Undoes chunked framing from `buffer`; false when the stream ends early.
    bool receive_chunked_body(int fd, std::string& buffer, std::string& body) const {
        for (;;) {
            std::size_t line_end;
            while ((line_end = buffer.find("\r\n")) == std::string::npos) {
                if (!receive(fd, buffer)) return false;
            }
            const std::size_t size = std::stoul(buffer.substr(0, line_end), nullptr, 16);
            buffer.erase(0, line_end + 2);
            if (size == 0) {
                // Trailers, if any, end with an empty line.
                while (buffer.find("\r\n") != 0 && buffer.find("\r\n\r\n") == std::string::npos) {
                    if (!receive(fd, buffer)) return false;
                }
                return true;
            }
            if (!receive_at_least(fd, buffer, size + 2)) return false;
            body.append(buffer, 0, size);
            buffer.erase(0, size + 2);
        }
    }

    std::optional<RecordedRequest> receive_request(int fd) const {
        std::string buffer;
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(fd, buffer)) return std::nullopt;
        }
        RecordedRequest request;
        parse_head(std::string_view(buffer).substr(0, head_end + 2), request);
        buffer.erase(0, head_end + 4);
        if (auto expect = request.header("Expect"); expect && same_header_name(*expect, "100-continue")) {
            send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        const auto encoding = request.header("Transfer-Encoding");
        if (encoding && same_header_name(*encoding, "chunked")) {
            if (!receive_chunked_body(fd, buffer, request.body)) return std::nullopt;
        } else if (auto length = request.header("Content-Length")) {
            const std::size_t size = std::stoul(*length);
            if (!receive_at_least(fd, buffer, size)) return std::nullopt;
            request.body = buffer.substr(0, size);
        }
        return request;
    }

    static std::string head_of(const HttpReply& reply, bool with_body) {
        std::string head = reply.status_line.value_or("HTTP/1.1 " + std::to_string(reply.status) + " Test") +
                           "\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        if (with_body && reply.framing == HttpReply::Framing::ContentLength) {
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        } else if (with_body && reply.framing == HttpReply::Framing::Chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        }
        return head + "\r\n";
    }

    // True when resumed; false when the client hung up or the server stops.
    bool wait_while_stalled(int fd) const {
        pollfd watched[3] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}, {resume_pipe_[0], POLLIN, 0}};
        while (::poll(watched, 3, -1) < 0) {
        }
        char byte;
        return (watched[2].revents & POLLIN) != 0 && ::read(resume_pipe_[0], &byte, 1) == 1;
    }

    bool send_body(int fd, const HttpReply& reply, std::size_t& body_sent) const {
        const std::size_t limit = std::min(reply.body.size(), reply.drop_after.value_or(reply.body.size()));
        const std::size_t piece_size = reply.piece_size == 0 ? std::max<std::size_t>(limit, 1) : reply.piece_size;
        const bool chunked = reply.framing == HttpReply::Framing::Chunked;
        bool stalled = false;
        for (std::size_t offset = 0; offset < limit;) {
            if (body_sent > 0) std::this_thread::sleep_for(reply.pause_between_pieces);
            if (reply.stall_after && !stalled && body_sent >= *reply.stall_after) {
                stalled = true;
                if (!wait_while_stalled(fd)) return false;
            }
            const std::string_view piece =
                std::string_view(reply.body).substr(offset, std::min(piece_size, limit - offset));
            char size_line[32];
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
            if (chunked && !send_all(fd, size_line)) return false;
            if (!send_all(fd, piece)) return false;
            if (chunked && !send_all(fd, "\r\n")) return false;
            body_sent += piece.size();
            offset += piece.size();
            if (reply.endless && offset == limit) offset = 0;
        }
        if (reply.drop_after) return false;
        return !chunked || send_all(fd, "0\r\n\r\n");
    }

    void serve(int fd) {
        auto request = receive_request(fd);
        if (!request) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        const HttpReply reply = handler_(*request);
        const bool with_body = request->method != "HEAD" && reply.status != 204 && reply.status != 304;
        if (!send_all(fd, head_of(reply, with_body)) || !with_body) return;
        // A dropped body ends with an orderly close all the same, so the
        // client keeps every byte that was sent and sees the body fall short.
        std::size_t body_sent = 0;
        (void)send_body(fd, reply, body_sent);
        ::shutdown(fd, SHUT_WR);
        std::lock_guard lock(mutex_);
        body_bytes_sent_.push_back(body_sent);
    }

    HttpHandler handler_;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int resume_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched only by the acceptor until it is joined
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::size_t> body_bytes_sent_;
};

}  // namespace installer::testing
