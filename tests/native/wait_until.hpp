#pragma once

// Waiting for something another thread or process will do: poll until it
// holds, giving up only after a deadline far beyond any normal wait.

#include <chrono>
#include <thread>

namespace installer::testing {

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace installer::testing
