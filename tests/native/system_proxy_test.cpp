/*
 * Checks which proxy `get_system_proxy` reports for a given environment. Each case forks a child
 * that sets up its variables, makes the call and writes the answer to a pipe as text, which the
 * parent collects and compares. Because the environment is changed only in the child, no case can
 * affect another or the rest of the test program.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "test_context.hpp"

using namespace installer::testing;

namespace {

// get_system_proxy's answer in a child process whose proxy environment is
// exactly `settings`: no proxy variable or desktop session leaks in from ours.
std::string proxy_answer_with(const std::map<std::string, std::string>& settings) {
    int ends[2];
    if (::pipe(ends) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
              "NO_PROXY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
            ::unsetenv(name);
        }
        for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
        const auto answer = call("get_system_proxy", Json::object());
        const std::string text = !answer ? "unhandled" : (answer->ok() ? "" : "rejected ") + answer->value().dump();
        // The child leaves through `_exit`, which skips the exit handlers and static destructors
        // it inherited from the test program.
        const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    // The parent's write end must be closed by now: `read` reports the end only when no writer is
    // left, so the loop would otherwise wait forever.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

}  // namespace

TEST(GetSystemProxy, AnswersThePlainWebProxyFirst) {
    // Expected values are JSON text, hence the quotes around an address and the bare null.
    // Excluding localhost yields null even though both proxies are set.
    const struct {
        const char* name;
        std::map<std::string, std::string> settings;
        const char* expected;
    } cases[] = {
        {"nothing configured", {}, "null"},
        {"only a secure-web proxy", {{"https_proxy", "http://127.0.0.1:8443"}}, R"("http://127.0.0.1:8443")"},
        {"both",
         {{"http_proxy", "http://127.0.0.1:3128"}, {"https_proxy", "http://127.0.0.1:8443"}},
         R"("http://127.0.0.1:3128")"},
        {"localhost excluded",
         {{"http_proxy", "http://127.0.0.1:3128"}, {"https_proxy", "http://127.0.0.1:8443"}, {"no_proxy", "localhost"}},
         "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(proxy_answer_with(c.settings), c.expected) << c.name;
}
