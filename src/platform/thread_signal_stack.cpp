#include "platform/thread_signal_stack.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace installer::platform {
namespace {

constexpr std::size_t SIGNAL_STACK_BYTES = 1024 * 1024;  // the crash hook posts over TLS from it

}  // namespace

ThreadSignalStack::ThreadSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    // One guard page below the stack: overflowing it faults instead of
    // silently writing over whatever lies beneath.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = SIGNAL_STACK_BYTES + page;
    void* area = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return;
    ::mprotect(area, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(area) + page;
    stack.ss_size = SIGNAL_STACK_BYTES;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(area, bytes);
        return;
    }
    area_ = area;
    area_bytes_ = bytes;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (area_ == nullptr) return;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    ::sigaltstack(&none, nullptr);
    ::munmap(area_, area_bytes_);
}

}  // namespace installer::platform
