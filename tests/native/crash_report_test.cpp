// The crash report: the record itself, and what a failing child process
// (tests/native/probes/crash_probe.cpp) really sends to a local sink.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "lib/crash_report.hpp"
#include "local_http_server.hpp"
#include "mount_namespace.hpp"
#include "platform/machine_id.hpp"
#include "platform/process_runner.hpp"
#include "temp_dir.hpp"

namespace installer::testing {
namespace {

using Clock = std::chrono::system_clock;
using OrderedJson = nlohmann::ordered_json;

const std::string PROBE = PROBE_DIR "/crash_probe";
// Named from the project's root, wherever the build happened.
const std::string BOOM_LOCATION = "tests/native/probes/crash_probe.cpp:26:63";
// The top-level keys of a report body, in byte order. They are compared with the keys in the order
// the text had them, so a moved key fails as surely as a missing one.
const std::vector<std::string> WIRE_ORDER{"attachment", "content", "event",  "file",
                                          "os",         "product", "userID", "version"};

// A feedback server that answers 200 to every report and keeps them.
class ReportSink {
public:
    std::string url() const { return server_.url("/feedback/software"); }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    LocalHttpServer server_{[](const RecordedRequest&) { return HttpReply::text(200, ""); }};
};

// A server that has stopped responding: connections land in its backlog and
// nothing is ever read or answered.
class SilentListener {
public:
    SilentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The address is bound with port 0, so the system picks a free port and getsockname reads
        // it back into the same structure. After listen the kernel completes handshakes by itself:
        // a client connects normally and then waits for a reply.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // ASSERT macros return from the function and cannot be used in a constructor, so the
            // failure is only recorded here.
            ADD_FAILURE() << "cannot listen on 127.0.0.1";
        }
        port_ = ntohs(address.sin_port);
    }
    // Closing gives the port up, which the time limit test uses to get an address that refuses
    // connections.
    ~SilentListener() { ::close(listener_); }
    // A copy would close the same descriptor a second time, perhaps after its number had been
    // given to something else.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/feedback/software"; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
};

// A name server that has stopped answering: queries land on a UDP socket on
// a loopback address of its own and are never read.
class SilentNameServer {
public:
    SilentNameServer() {
        std::random_device random;
        for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
            address_ = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(random() % 256) + "." +
                       std::to_string(1 + random() % 254);
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(53);
            ::inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
            // fd_ is set only by a bind that worked, which also ends the loop with address_ still
            // holding the matching address. If all attempts fail it stays -1, and listening()
            // reports that.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) fd_ = fd;
            else ::close(fd);
        }
    }
    ~SilentNameServer() { ::close(fd_); }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool listening() const { return fd_ >= 0; }
    const std::string& address() const { return address_; }
    // Whether a question has arrived; it stays unanswered.
    bool asked() const {
        // MSG_PEEK leaves the datagram queued, so asking again gives the same answer. MSG_DONTWAIT
        // makes an empty queue return -1 at once where recv would otherwise block.
        char query[512];
        return ::recv(fd_, query, sizeof query, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

private:
    int fd_ = -1;
    std::string address_;
};

// The two times bracket the child's whole run. They come from the system clock, so they can be
// compared with the Unix time written in the report as well as subtracted for a duration.
struct ProbeOutcome {
    platform::CapturedRun run;
    Clock::time_point started, ended;
};

ProbeOutcome run_probe(const std::string& how, const std::string& url) {
    ProbeOutcome outcome;
    outcome.started = Clock::now();
    auto run = platform::run_captured({PROBE, {how, url}, {}});
    outcome.ended = Clock::now();
    // A function that returns a value cannot use ASSERT, so a probe that could not be run is
    // recorded as a failure and the caller gets a default-constructed run.
    EXPECT_TRUE(run);
    if (run) outcome.run = *run;
    return outcome;
}

// ordered_json keeps keys in the order they were parsed. The plain json type sorts them, which
// would hide a wrong order in the text.
std::vector<std::string> keys_of(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : object.items()) keys.push_back(key);
    return keys;
}

// Every object, at every depth, has its keys in byte order.
void expect_byte_ordered(const OrderedJson& value, const std::string& where) {
    // std::string compares as unsigned bytes, so upper case sorts before lower case. `where` grows
    // into a path on the way down, such as snapshot.a[0].b, and names the object that failed.
    if (value.is_object()) {
        const auto keys = keys_of(value);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where;
        for (const auto& [key, inner] : value.items()) expect_byte_ordered(inner, where + "." + key);
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) expect_byte_ordered(value[i], where + "[" + std::to_string(i) + "]");
    }
}

// The piece after the last newline is kept even when empty: "a\nb" gives two lines, "a\n" gives
// "a" and "", and an empty text gives one empty line. A stray newline at the end of a report
// therefore changes the count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST(CrashReportRecord, ContentFileAndUserIdFollowTheError) {
    // Taken once and used for both the error and the expected text, so the test keeps working when
    // lines above it move.
    const auto here = std::source_location::current();
    const std::string here_text =
        "tests/native/crash_report_test.cpp:" + std::to_string(here.line()) + ":" + std::to_string(here.column());
    // 999 ms past the second must still be written as 1700000000, which shows that the time is cut
    // and not rounded.
    const auto at = Clock::time_point(std::chrono::seconds(1700000000)) + std::chrono::milliseconds(999);
    // A clock set before 1970 must give 0 in the report, not a negative number.
    const auto before_1970 = Clock::time_point(std::chrono::seconds(-5));
    struct Case {
        FatalError error;
        Clock::time_point now;
        std::optional<std::string> uid;
        std::string payload_line, location_line, file_start, user_id;
    };
    // The flag after the message decides whether its text is reported: with false, "boom 42" must
    // come out as "unknown panic". The cases also cover a missing machine id, which becomes the
    // zero id, and a missing location, which becomes "unknown location".
    const Case cases[] = {
        {{"boom", true, FatalLocation::of(here)},
         at,
         "abcd-ef",
         "payload boom ",
         "location " + here_text,
         "[1700000000] SYSTEM INFO \n\n",
         "abcd-ef"},
        {{"boom 42", false, FatalLocation::of(here)},
         at,
         std::nullopt,
         "payload unknown panic ",
         "location " + here_text,
         "[1700000000] SYSTEM INFO \n\n",
         "0000-0000-0000-0000"},
        {{"fatal signal", true, std::nullopt},
         before_1970,
         "u",
         "payload fatal signal ",
         "location unknown location",
         "[0] SYSTEM INFO \n\n",
         "u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload_line);
        const auto body = OrderedJson::parse(crash_report_body(c.error, c.now, R"({"cpu_count":2})", c.uid));
        EXPECT_EQ(keys_of(body), WIRE_ORDER);
        EXPECT_EQ(lines_of(body["content"]),
                  (std::vector<std::string>{"installer shell run fail", c.payload_line, c.location_line}));
        // The snapshot text must follow the time header unchanged, so it is compared as a string
        // and not parsed.
        EXPECT_EQ(body["file"], c.file_start + R"({"cpu_count":2})");
        EXPECT_EQ(body["userID"], c.user_id);
        EXPECT_EQ(body["attachment"], "[]");
        EXPECT_EQ(body["event"], "installer");
        EXPECT_EQ(body["os"], "mac");
        EXPECT_EQ(body["product"], "Marlow Sonara");
        EXPECT_EQ(body["version"], "2.8.5");
    }
}

TEST(CrashReport, FatalErrorInAChildPostsOneReport) {
    ReportSink sink;
    const auto outcome = run_probe("fixed", sink.url());

    EXPECT_FALSE(outcome.run.status.code.has_value()) << "the process must end abnormally";
    EXPECT_EQ(outcome.run.standard_output, "panic hook fatal error at " + BOOM_LOCATION + ": boom\n");
    EXPECT_EQ(outcome.run.standard_error, "");  // the hook replaces the default printer

    const auto requests = sink.requests();
    // Stops the test here if the count is wrong, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/feedback/software");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

    // Key order on the wire, as the text arrived.
    const auto body = OrderedJson::parse(requests[0].body);
    EXPECT_EQ(keys_of(body), WIRE_ORDER);
    EXPECT_EQ(lines_of(body["content"]),
              (std::vector<std::string>{"installer shell run fail", "payload boom ", "location " + BOOM_LOCATION}));

    // The match results point into this string, so it has to be a named copy that lives as long as
    // `parts`.
    const std::string file = body["file"];
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(file, parts, std::regex(R"(\[([0-9]+)\] SYSTEM INFO \n\n(\{[\s\S]*\}))"))) << file;
    const auto seconds = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    // Both bounds are cut to whole seconds like the report's own time. A run started at 100.9 s
    // that reports at 100.95 s compares 100 with 100 and passes.
    EXPECT_GE(std::stoll(parts[1]), seconds(outcome.started));
    EXPECT_LE(std::stoll(parts[1]), seconds(outcome.ended));
    const std::string snapshot_text = parts[2];
    const auto snapshot = OrderedJson::parse(snapshot_text);
    // dump() without arguments writes no spaces or line breaks and ordered_json keeps the key
    // order, so equal texts mean the snapshot was sent in compact form.
    EXPECT_EQ(snapshot.dump(), snapshot_text) << "compact JSON";
    ASSERT_FALSE(snapshot.empty());
    EXPECT_EQ(snapshot.begin().key(), "cpu_count");
    expect_byte_ordered(snapshot, "snapshot");

    // The probe runs on the same machine, so reading the id here gives the expected value; a
    // machine without one must report the zero id.
    const auto uid = platform::read_machine_uid();
    EXPECT_EQ(body["userID"], uid ? *uid : "0000-0000-0000-0000");
}

TEST(CrashReport, EveryKindOfFatalErrorReachesTheReporterOnce) {
    struct Case {
        std::string how, payload_line;
        bool location_known;
        bool needs_c_library_allocator = false;
    };
    const Case cases[] = {
        {"composed", "payload unknown panic ", true},
        {"segfault", "payload fatal signal SIGSEGV (invalid memory access) ", false},
        // Only an alternate signal stack lets the handler run at all here, and
        // every thread needs its own.
        {"stack-overflow", "payload fatal signal SIGSEGV (invalid memory access) ", false},
        {"worker-stack-overflow", "payload fatal signal SIGSEGV (invalid memory access) ", false},
        {"context-stack-overflow", "payload fatal signal SIGSEGV (invalid memory access) ", false},
        {"abort", "payload fatal signal SIGABRT (abort) ", false},
        // The C library aborts from inside its allocator, holding its lock:
        // a report that allocated would wait for that lock for ever.
        {"heap-corruption", "payload fatal signal SIGABRT (abort) ", false, true},
        {"double-free", "payload fatal signal SIGABRT (abort) ", false, true},
        {"exception", "payload unknown panic ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
#ifdef __SANITIZE_ADDRESS__
        // The checking build's allocator stops the probe at the fault itself.
        if (c.needs_c_library_allocator) continue;
#endif
        // A new sink for each kind, so that reports from an earlier probe do not add to this one's
        // count.
        ReportSink sink;
        const auto outcome = run_probe(c.how, sink.url());

        EXPECT_FALSE(outcome.run.status.code.has_value());
        EXPECT_TRUE(outcome.run.standard_output.starts_with("panic hook ")) << outcome.run.standard_output;
        const auto requests = sink.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto content = lines_of(OrderedJson::parse(requests[0].body)["content"]);
        // Exactly three lines, which makes the two indexes below valid and shows that the payload
        // itself brought no extra line.
        ASSERT_EQ(content.size(), 3u);
        EXPECT_EQ(content[1], c.payload_line);
        if (c.location_known) {
            EXPECT_TRUE(content[2].starts_with("location tests/native/probes/crash_probe.cpp:")) << content[2];
        } else {
            EXPECT_EQ(content[2], "location unknown location");
        }
    }
}

TEST(CrashReport, TwoFatalErrorsAtOnceSendOneReport) {
    ReportSink sink;
    const auto outcome = run_probe("two-threads", sink.url());

    EXPECT_FALSE(outcome.run.status.code.has_value());
    // The hook prints one line each time it runs, so a single newline means that the second
    // failing thread did not get into it.
    EXPECT_EQ(std::count(outcome.run.standard_output.begin(), outcome.run.standard_output.end(), '\n'), 1)
        << outcome.run.standard_output;
    EXPECT_EQ(sink.requests().size(), 1u);
}

TEST(CrashReport, FatalErrorInsideTheHookEndsTheProcessAtOnce) {
    ReportSink sink;
    const auto outcome = run_probe("fault-in-hook", sink.url());

    EXPECT_FALSE(outcome.run.status.code.has_value());
    // The hook's first line appears and no request follows: a fault inside the hook must neither
    // start it again nor go on to send a report.
    EXPECT_EQ(outcome.run.standard_output, "hook started\n");
    EXPECT_TRUE(sink.requests().empty());
}

TEST(CrashReport, UnreachableServerDelaysTheEndByAtMostTheTimeLimit) {
    // What the snapshot costs on this machine, with a server that answers.
    ReportSink answering;
    const auto baseline = run_probe("fixed", answering.url());
    // This covers the probe's whole run, snapshot included, against a server that replies at once.
    // The limit below doubles it and adds 9 s, so a baseline of 2 s allows up to 13 s.
    const auto snapshot_time = baseline.ended - baseline.started;

    // Has to stay open through the loop; once closed, its port would refuse connections at once
    // and the case of a server that accepts and stays silent would be lost.
    const SilentListener silent;
    // A port that was just given up: nothing listens there any more.
    const std::string refused = SilentListener().url();
    const std::string urls[] = {silent.url(), refused};
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        const auto outcome = run_probe("fixed", url);
        EXPECT_FALSE(outcome.run.status.code.has_value());
        // 3 s of network at most; the rest is slack for a busy machine, far
        // below what a report without a time limit would take.
        EXPECT_LT(outcome.ended - outcome.started, 2 * snapshot_time + std::chrono::seconds(3 + 6));
    }
}

TEST(CrashReport, UnansweredNameLookupsDoNotHoldTheReportBack) {
    const SilentNameServer name_server;
    ASSERT_TRUE(name_server.listening()) << "no loopback address free for port 53";
    // Left to itself, the system's resolver waits 30 s for each question.
    const TempDir dir;
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before it is mounted and read.
    std::ofstream(dir / "resolv.conf") << "nameserver " << name_server.address() << "\noptions timeout:30 attempts:1\n";

    // Inside the private namespace the bind mount can cover /etc/resolv.conf for the probe alone,
    // while the rest of the machine keeps its own resolver settings.
    const auto seen = in_private_mount_namespace([&] {
        if (::mount((dir / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            // This text does not match the pattern checked at the end, so a failed mount fails the
            // test and shows the reason.
            return std::string("cannot mount resolv.conf");
        }
        // A host name is needed here, since an address would skip the lookup. The .test domain is
        // reserved, so no public server answers for it.
        const auto outcome = run_probe("fixed", "http://feedback.unanswered.test/feedback/software");
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(outcome.ended - outcome.started);
        // Packs how the probe ended, its whole seconds and its output into one line of text, for
        // example "ended abnormally 4 panic hook ...".
        return std::string(outcome.run.status.code ? "exited " : "ended abnormally ") +
               std::to_string(elapsed.count()) + " " + outcome.run.standard_output;
    });
    if (!seen) GTEST_SKIP() << "no private mount namespace here";

    // Without this check, a lookup that failed early and asked nobody would also end quickly and
    // pass the time limit below.
    EXPECT_TRUE(name_server.asked()) << "the report's name lookup never reached the name server";
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*seen, parts, std::regex(R"(ended abnormally ([0-9]+) panic hook [^\n]*\n)")))
        << *seen;
    // 3 s of network and the snapshot; far below what waiting on the
    // resolver would take.
    EXPECT_LT(std::stoi(parts[1]), 20) << *seen;
}

}  // namespace
}  // namespace installer::testing
