/*
 * Lets the first launch claim an abstract Unix socket and later ones pass their request to it.
 * acquire tries to bind the name; if it is taken, hand_over connects, sends the request as JSON,
 * shuts its sending side and waits for the acknowledgement byte. On the other end the guard's
 * thread runs serve, which reads and parses the request, acknowledges it and calls on_launch_.
 * Both ends check that the peer has the same user id. The destructor wakes that thread through a
 * pipe.
 */
#include "shell/single_instance.hpp"
#include "platform/owned_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

namespace installer::shell {
namespace {

using Json = nlohmann::json;
constexpr char ACKNOWLEDGEMENT = '\n';
constexpr int HAND_OVER_TIMEOUT_MS = 5000;
// A launch request is a few arguments and a folder; a peer that sends more
// is not handing over a launch.
constexpr size_t LAUNCH_REQUEST_LIMIT = 1024 * 1024;

// FNV-1a: a short, stable name for a long scope text.
std::string short_hash(std::string_view text) {
    // Every launch must compute the same name for the same scope, or it would not find the running
    // instance. The bytes are taken as unsigned so that those above 127 do not sign-extend into
    // the hash.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    // Sixteen zero-padded hex digits and the closing NUL.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// The abstract socket name: a leading NUL, then the identifier, the user
// and the scope, so separate users and separate profiles do not meet.
std::pair<sockaddr_un, socklen_t> guard_address(const GuardKey& key) {
    // Zeroing the structure also sets sun_path[0] to NUL, which marks the name as abstract; the
    // name itself is copied from index 1.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = guard_socket_name(key);
    const size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // An abstract name is as long as this length says, and trailing zeros would count as part of
    // it. A name of 50 bytes therefore gives the offset of sun_path plus 51.
    return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)};
}

// Abstract socket names carry no permissions: only a peer of our own user
// may hand a launch over, or take ours.
bool peer_is_same_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, not the peer's message. A failed query counts as a
    // different user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::getuid();
}

bool wait_readable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    int ready;
    // An interrupted wait starts again with the full timeout. A timeout (0) and an error (-1) both
    // answer false.
    do ready = ::poll(&entry, 1, timeout_ms);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool write_all(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        // send may take only part of the text, so the loop goes on from what was written.
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // process.
        const ssize_t n = ::send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer shuts its side, within the time limit and the size limit.
std::optional<std::string> read_all(int fd, int timeout_ms) {
    std::string text;
    char buffer[4096];
    for (;;) {
        if (!wait_readable(fd, timeout_ms)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        // Checked before appending, so the text never grows past the limit; a request of exactly
        // 1048576 bytes still passes.
        if (text.size() + static_cast<size_t>(n) > LAUNCH_REQUEST_LIMIT) return std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Hands our launch to the running instance; true once it acknowledged.
bool hand_over(const GuardKey& key, const LaunchRequest& ours) {
    platform::OwnedFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_fd.get() < 0) return false;
    const auto [address, length] = guard_address(key);
    // Fails when the instance that held the name has just gone; acquire then tries to bind again.
    if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return false;
    if (!peer_is_same_user(socket_fd.get())) return false;
    const Json request{{"arguments", ours.arguments}, {"cwd", ours.working_directory}};
    if (!write_all(socket_fd.get(), request.dump(-1, ' ', false, Json::error_handler_t::replace))) return false;
    ::shutdown(socket_fd.get(), SHUT_WR);
    // The shutdown before this marks the end of the request, which the serving side waits for
    // before it parses. This read ends in the same way, when the serving side closes the
    // connection.
    const auto reply = read_all(socket_fd.get(), HAND_OVER_TIMEOUT_MS);
    return reply && !reply->empty() && reply->front() == ACKNOWLEDGEMENT;
}

}  // namespace

std::optional<LaunchRequest> parse_launch_request(std::string_view text) {
    // With exceptions turned off, malformed text becomes a discarded value, which is not an
    // object. A missing key leaves its field empty, but a wrong type rejects the whole request:
    // {"arguments": ["a", 1]} gives nullopt.
    const Json request = Json::parse(text, nullptr, false);
    if (!request.is_object()) return std::nullopt;
    LaunchRequest launch;
    if (const auto args = request.find("arguments"); args != request.end()) {
        if (!args->is_array()) return std::nullopt;
        for (const auto& argument : *args) {
            if (!argument.is_string()) return std::nullopt;
            launch.arguments.push_back(argument.get<std::string>());
        }
    }
    if (const auto cwd = request.find("cwd"); cwd != request.end()) {
        if (!cwd->is_string()) return std::nullopt;
        launch.working_directory = cwd->get<std::string>();
    }
    return launch;
}

// For identifier "app" and user 1000 this gives "app.single-instance.1000." followed by 16 hex
// digits.
std::string guard_socket_name(const GuardKey& key) {
    return key.identifier + ".single-instance." + std::to_string(getuid()) + "." + short_hash(key.scope);
}

std::pair<GuardOutcome, std::unique_ptr<SingleInstanceGuard>> SingleInstanceGuard::acquire(
    const GuardKey& key, const LaunchRequest& ours, std::function<void(LaunchRequest)> on_launch) {
    const auto [address, length] = guard_address(key);
    // A launch may race a first instance that is just going away: try twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener.get() < 0) return {GuardOutcome::Unguarded, nullptr};
        // bind tests and claims the name in one step, so two launches at the same moment cannot
        // both become first. The kernel frees an abstract name with its socket, so no file is left
        // to clean up.
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            if (::listen(listener.get(), 8) != 0) return {GuardOutcome::Unguarded, nullptr};
            // The guard takes over the descriptor and closes it in its destructor.
            return {GuardOutcome::FirstInstance, std::unique_ptr<SingleInstanceGuard>(new SingleInstanceGuard(
                                                     listener.release(), std::move(on_launch)))};
        }
        // Only a name in use points to another instance; any other error means going on without a
        // guard.
        if (errno != EADDRINUSE) return {GuardOutcome::Unguarded, nullptr};
        if (hand_over(key, ours)) return {GuardOutcome::HandedOver, nullptr};
    }
    return {GuardOutcome::Unguarded, nullptr};
}

SingleInstanceGuard::SingleInstanceGuard(int listener, std::function<void(LaunchRequest)> on_launch)
    : listener_(listener), on_launch_(std::move(on_launch)) {
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
    // Started last, because serve reads the listener, the callback and the pipe at once.
    thread_ = std::make_unique<std::thread>([this] { serve(); });
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // serve waits without a time limit, so a byte on the pipe is what ends it. The join comes
    // before the descriptors are closed, so the thread never polls a closed one.
    if (stop_pipe_[1] >= 0) (void)::write(stop_pipe_[1], "x", 1);
    if (thread_ && thread_->joinable()) {
        if (stop_pipe_[1] >= 0) thread_->join();
        else thread_->detach();
    }
    ::close(listener_);
    for (int fd : stop_pipe_)
        if (fd >= 0) ::close(fd);
}

void SingleInstanceGuard::serve() {
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        const int ready = ::poll(entries, stop_pipe_[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        // The stop pipe is looked at before the listener, so a stop wins over a launch waiting at
        // the same time. When only the listener is polled, entries[1].revents keeps its initial 0.
        if (ready < 0 || (entries[1].revents & POLLIN) != 0) return;
        platform::OwnedFd peer(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.get() < 0 || !peer_is_same_user(peer.get())) continue;
        const auto text = read_all(peer.get(), HAND_OVER_TIMEOUT_MS);
        if (!text) continue;
        // A request we cannot read is not acknowledged: the peer learns that
        // nothing was handed over, and the guard goes on serving.
        const auto launch = parse_launch_request(*text);
        if (!launch) continue;
        // The acknowledgement goes out before the callback, and its result is ignored: the request
        // has been read in full, so the launch is reported even if the peer has left.
        write_all(peer.get(), std::string(1, ACKNOWLEDGEMENT));
        on_launch_(*launch);
    }
}

LaunchRequest current_launch() {
    LaunchRequest launch;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < raw.size()) {
        // Each argument ends with a NUL: "app\0-x\0" gives "app" from 0 to 3 and "-x" from 4 to 6,
        // then start is 7, the size, and the loop ends. Empty arguments are kept.
        const size_t end = raw.find('\0', start);
        launch.arguments.push_back(raw.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // With an error code, a working folder that cannot be read gives an empty string instead of an
    // exception.
    std::error_code error;
    launch.working_directory = std::filesystem::current_path(error).string();
    return launch;
}

}  // namespace installer::shell
