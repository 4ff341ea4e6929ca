#pragma once

#include <cstddef>
#include <functional>

namespace installer {

inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

// Runs `work` on a new thread with the given stack size and waits for it.
// False when the thread cannot be created; `work` then has not run.
bool run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work);

}  // namespace installer
