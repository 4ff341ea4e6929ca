#include "platform/thread_signal_stack.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace installer::platform {
namespace {

constexpr std::size_t SIGNAL_STACK_BYTES = 1024 * 1024;  // the crash hook posts over TLS from it

}  // namespace

ThreadSignalStack::ThreadSignalStack() {
    if (::sigaltstack(nullptr, &previous_) != 0) return;
    if (!(previous_.ss_flags & SS_DISABLE) && previous_.ss_size >= SIGNAL_STACK_BYTES) return;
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
    stack_t before = previous_;
    before.ss_flags &= SS_DISABLE;  // the only flag that may be set back
    ::sigaltstack(&before, nullptr);
    ::munmap(area_, area_bytes_);
}

}  // namespace installer::platform
