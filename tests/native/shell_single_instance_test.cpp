#include <gtest/gtest.h>

#include <unistd.h>

#include <future>

#include "shell/single_instance.hpp"

using namespace installer::shell;

TEST(ShellSingleInstance, ALaterLaunchHandsItsRequestToTheFirstAndEnds) {
    const GuardKey key{"test.single-instance", "/profile/" + std::to_string(::getpid())};
    std::promise<LaunchRequest> received;
    auto [first, guard] = SingleInstanceGuard::acquire(key, {{"first"}, "/"}, [&](LaunchRequest launch) {
        received.set_value(std::move(launch));
    });
    ASSERT_EQ(first, GuardOutcome::FirstInstance);

    auto [second, no_guard] = SingleInstanceGuard::acquire(key, {{"second", "--flag"}, "/tmp"}, [](LaunchRequest) {
        ADD_FAILURE() << "the later launch must not listen";
    });
    EXPECT_EQ(second, GuardOutcome::HandedOver);
    EXPECT_EQ(no_guard, nullptr);
    auto handed = received.get_future();
    ASSERT_EQ(handed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto launch = handed.get();
    EXPECT_EQ(launch.arguments, (std::vector<std::string>{"second", "--flag"}));
    EXPECT_EQ(launch.working_directory, "/tmp");

    // Another profile is another instance.
    auto [other, other_guard] = SingleInstanceGuard::acquire({key.identifier, key.scope + "-other"}, {}, [](LaunchRequest) {});
    EXPECT_EQ(other, GuardOutcome::FirstInstance);

    // Once the first instance ends, the next launch becomes the first.
    guard.reset();
    auto [after, after_guard] = SingleInstanceGuard::acquire(key, {}, [](LaunchRequest) {});
    EXPECT_EQ(after, GuardOutcome::FirstInstance);
}
