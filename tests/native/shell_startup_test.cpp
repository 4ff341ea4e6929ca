/*
 * Covers three unrelated pieces of start-up code: the check for an outdated system version, the
 * literal text of the startup script, and the helper that runs work on a thread with a chosen
 * stack size.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include "lib/context_thread.hpp"
#include "lib/old_system_warning.hpp"
#include "shell/page_scripts.hpp"

using namespace installer;

TEST(ShellStartup, OnlyTenDotXSystemsAreTooOld) {
    // The leading text decides, not the number: "100" counts as old because it begins with "10",
    // while "1" and the empty string do not.
    const std::vector<std::pair<const char*, bool>> cases{
        {"10.15.7", true}, {"10.9", true}, {"10", true},  {"11.0", false}, {"14.5", false},
        {"1", false},      {"", false},    {"100", true}, {"12", false},
    };
    for (const auto& [version, old] : cases) EXPECT_EQ(is_too_old_system(version), old) << version;
}

TEST(ShellStartup, TheStartupScriptIsExactlyTheAgreedText) {
    const std::string_view script = shell::STARTUP_SCRIPT;
    EXPECT_EQ(script.size(), 154u);
    EXPECT_EQ(script, "\n" + std::string(16, ' ') + "window.os = \"mac\";\n" + std::string(16, ' ') +
                          "window.byOs = function byOs(win, mac) {\n" + std::string(20, ' ') + "return mac;\n" +
                          std::string(16, ' ') + "}\n" + std::string(12, ' '));
}

TEST(ShellStartup, TheContextThreadHasTheRequestedStack) {
    size_t stack = 0;
    ASSERT_TRUE(run_on_thread_with_stack(CONTEXT_THREAD_STACK_SIZE, [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    }));
    EXPECT_GE(stack, CONTEXT_THREAD_STACK_SIZE);
    // No address space holds a stack of 2^62 bytes, so the helper must return false without
    // running the work on some other thread.
    EXPECT_FALSE(run_on_thread_with_stack(size_t(1) << 62, [] { FAIL() << "ran on a thread that cannot exist"; }));
}
