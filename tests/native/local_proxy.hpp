/*
 * Gives a test real network conditions on the loopback interface. LocalProxy picks a port, writes
 * a configuration into the test's TempDir, forks the proxy and polls the port until it answers;
 * its url() is in the form ProxyEnvironment puts into http_proxy. Both classes undo their work in
 * their destructors, so their scope decides how long the proxy and the variables last.
 */
#pragma once

// A real forwarding proxy (tinyproxy) for tests, the proxy environment
// variables set for a test's lifetime, and a port where nothing listens.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace installer::testing {

// The zeroed address asks for port 0, which makes the kernel choose one; getsockname then reads
// the choice back in network byte order.
inline std::uint16_t free_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// A completed connect is the whole test: nothing is sent, and a refused connection gives false.
inline bool accepts_connections(std::uint16_t port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// A real forwarding proxy (tinyproxy) on 127.0.0.1 with a throwaway
// configuration, stopped with the object.
class LocalProxy {
public:
    explicit LocalProxy(const TempDir& dir) : port_(free_port()) {
        const auto config = dir / "tinyproxy.conf";
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before the child is started on it.
        std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                              << "MaxClients 8\nLogLevel Error\nLogFile \"" << (dir / "tinyproxy.log").string()
                              << "\"\n";
        child_ = ::fork();
        if (child_ == 0) {
            ::execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), nullptr);
            ::_exit(127);
        }
        // At most 100 tries with 50 ms between them, so about five seconds. The constructor
        // returns either way; running() tells whether the proxy came up.
        for (int attempt = 0; attempt < 100 && !accepts_connections(port_); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~LocalProxy() {
        // A failed fork leaves -1 here, and kill(-1) would signal every process this one may
        // signal.
        if (child_ <= 0) return;
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
    }
    LocalProxy(const LocalProxy&) = delete;
    LocalProxy& operator=(const LocalProxy&) = delete;

    bool running() const { return child_ > 0 && accepts_connections(port_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::uint16_t port_;
    pid_t child_ = -1;
};

// Sets the proxy variables for the test's lifetime and restores them after.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"}) {
            // The value is copied before unsetenv, which may invalidate the pointer. A variable
            // that was not set is not recorded and so stays unset afterwards.
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv("http_proxy", proxy.c_str(), 1);
    }
    ~ProxyEnvironment() {
        ::unsetenv("http_proxy");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace installer::testing
