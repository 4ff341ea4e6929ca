// Drives the download benchmark (bench/download.sh).
//
//   download_bench serve FILE       serve FILE to every GET on 127.0.0.1;
//                                   prints the port, runs until killed
//   download_bench fetch URL FILE   run the `download` command once, with a
//                                   progress consumer on its channel; prints
//                                   "seconds cpu_seconds bytes peak_rss_growth_kib messages"
//   download_bench curl URL FILE    run `curl -s -o FILE URL`; prints
//                                   "seconds cpu_seconds"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "platform/task_runtime.hpp"

namespace {

using installer::commands::Answer;
using installer::commands::Json;

// Returns 1 when setup fails; once listening, the loop has no exit, so the process must be killed.
// Clients are served one after another on this thread, while later ones wait in the listen
// backlog.
int serve(const char* path) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // The comma operator runs perror first and then makes 1 the return value.
    if (file < 0 || ::fstat(file, &status) != 0) return std::perror(path), 1;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays zero, so bind takes a free port chosen by the kernel. getsockname writes that
    // port back into address, and the line printed below depends on it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return std::perror("listen"), 1;
    }
    // std::endl flushes, so a script reading through a pipe gets the port before the endless loop
    // starts.
    std::cout << ntohs(address.sin_port) << std::endl;
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string request;
        char buffer[4096];
        // The request is read up to the blank line ending its headers and is not parsed. The
        // search comes before recv because another recv after the full request would block on a
        // client that is waiting for its answer. A closed or failed connection gives n <= 0 and
        // ends the loop too.
        for (ssize_t n;
             request.find("\r\n\r\n") == std::string::npos && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // The length was taken once at startup, so the file must keep its size while the server
        // runs.
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\nContent-Length: " +
            std::to_string(status.st_size) + "\r\n\r\n";
        if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
            // sendfile advances offset by what it sent, so each pass asks for the rest: after 1000
            // of 5000 bytes, the next asks for 4000. Using offset also leaves the descriptor's own
            // position alone, so each client starts at byte 0 without a seek.
            off_t offset = 0;
            while (offset<status.st_size&& ::sendfile(client, file, &offset,
                                                      static_cast<std::size_t>(status.st_size - offset))> 0) {
            }
        }
        ::close(client);
    }
}

// User plus system time; a timeval of 1 s and 250000 us counts as 1.25.
double cpu_seconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// RUSAGE_SELF covers all threads of the process, so work done on the runtime's threads is counted.
double self_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

// The wall time includes the fork and curl's own start, whereas fetch starts its clock with the
// runtime already up.
int time_curl(const std::string& url, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // execlp returns only on failure. _exit then leaves without flushing stdio buffers copied from
    // the parent, and 127 reaches the parent as a failed curl.
    if (child == 0) {
        ::execlp("curl", "curl", "-s", "-o", path.c_str(), url.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    // wait4 reports the usage of this child, which keeps the benchmark's own CPU time out of the
    // figure.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "curl failed\n";
        return 1;
    }
    std::printf("%.3f %.3f\n", seconds.count(), cpu_seconds(usage));
    return 0;
}

// A line such as "VmRSS:   1234 kB" gives 1234: stol skips the blanks and stops at the unit. The
// added colon keeps a key from matching a longer name. A missing key gives -1.
long status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// What the shell's channel does with each message: turn it into text for
// the page. Keeps the latest one, as the progress page does.
class ConsumingChannel final : public installer::commands::ChannelSender {
public:
    // Serialising each message puts that cost into the CPU time fetch reports.
    bool send(const Json& message) override {
        latest_ = message.dump();
        ++count_;
        return true;
    }
    std::size_t count() const { return count_; }

private:
    std::string latest_;
    std::size_t count_ = 0;
};

// fetch must set folder and server before dispatching, because download_folder and update_servers
// hand them out as the limits of the download.
class BenchContext final : public installer::commands::CallContext {
public:
    // channel returns this same object for any reference, so fetch can read the message count from
    // it afterwards.
    std::shared_ptr<ConsumingChannel> channel_sender = std::make_shared<ConsumingChannel>();

    std::optional<std::filesystem::path> home_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> data_dir() const override { return std::nullopt; }
    std::optional<std::filesystem::path> cache_dir() const override { return std::nullopt; }
    std::shared_ptr<installer::commands::ChannelSender> channel(const Json&) override { return channel_sender; }
    installer::platform::TaskRunner& runtime() override { return installer::platform::TaskRuntime::shared(); }
    installer::commands::WrittenDigests& written_digests() override { return digests_; }
    // The benchmark measures the transfer alone: no release is checked.
    installer::commands::ReleaseTrust& release_trust() override { return trust_; }
    installer::platform::SystemSnapshots& system_snapshots() override { return snapshots_; }
    installer::commands::InstalledBundle& installed_bundle() override { return installed_; }
    // The benchmark's own file and server are the scope of its download.
    std::optional<std::filesystem::path> download_folder() const override { return folder; }
    std::vector<std::string> update_servers() const override { return {server}; }

    std::filesystem::path folder;
    std::string server;

private:
    installer::commands::InstalledBundle installed_;
    installer::commands::WrittenDigests digests_;
    installer::commands::ReleaseTrust trust_{installer::commands::TrustPolicy{}};
    installer::platform::SystemSnapshots snapshots_;
};

int fetch(const std::string& url, const std::string& path) {
    auto context = std::make_shared<BenchContext>();
    context->folder = std::filesystem::path(path).parent_path();
    // Cutting at the last slash drops the file name: "host/a/b.zip" leaves "host/a".
    context->server = url.substr(0, url.rfind('/'));
    // Start the runtime first, so its threads are not counted as growth.
    std::promise<void> warmed;
    // Waiting for the task shows that the runtime has really run something, and keeps warmed alive
    // while the lambda refers to it.
    installer::platform::TaskRuntime::shared().spawn([&] { warmed.set_value(); });
    warmed.get_future().wait();
    // The temporary stream is destroyed at the end of this statement, so the reset is written out
    // before the baseline is read.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    const long baseline = status_kib("VmRSS");
    const double cpu_before = self_cpu_seconds();

    std::promise<Answer> answered;
    // headers is required by the command table, so an empty object is passed; body, noProxy and
    // resume are optional and left out.
    const Json args{
        {"url", url}, {"filePath", path}, {"headers", Json::object()}, {"onProgress", {{"__channel__", 1}}}};
    const auto start = std::chrono::steady_clock::now();
    installer::commands::dispatch("download", args, context,
                                  [&](Answer answer) { answered.set_value(std::move(answer)); });
    // Blocks until the responder has run, which also keeps answered alive for the lambda holding a
    // reference to it.
    const Answer answer = answered.get_future().get();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!answer.ok()) {
        std::cerr << "download failed: " << answer.value().dump() << "\n";
        return 1;
    }
    // The byte count is the size of the file on disk. Memory growth is peak minus baseline: 26000
    // against 20000 KiB prints 6000.
    std::printf("%.3f %.3f %lld %ld %zu\n", seconds.count(), self_cpu_seconds() - cpu_before,
                static_cast<long long>(std::filesystem::file_size(path)), status_kib("VmHWM") - baseline,
                context->channel_sender->count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) return serve(argv[2]);
    if (mode == "fetch" && argc == 4) return fetch(argv[2], argv[3]);
    if (mode == "curl" && argc == 4) return time_curl(argv[2], argv[3]);
    std::cerr << "usage: download_bench serve FILE | fetch URL FILE | curl URL FILE\n";
    // 2 marks wrong usage, apart from the 1 that a failed run returns.
    return 2;
}
