// Installs the crash reporter, posting to the URL given, and then fails in
// the way named by the first argument. The crash tests read what the report
// sink received; the line and column of the fatal("boom") call below are
// part of what they check.
//
// usage: crash_probe MODE URL, where MODE is one of fixed, composed, segfault,
// stack-overflow, worker-stack-overflow, context-stack-overflow, abort,
// heap-corruption, double-free, exception, two-threads, fault-in-hook.

#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/context_thread.hpp"
#include "lib/crash_reporter.hpp"
#include "platform/fatal.hpp"
#include "platform/task_runtime.hpp"

namespace {

[[noreturn]] void fail_with_fixed_message() { installer::fatal("boom"); }

// A write the processor itself refuses. Not through a null pointer: the
// checking builds catch that in the program, before any signal is raised.
int write_to_forbidden_page() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return 3;
    *static_cast<volatile int*>(page) = 1;
    return 0;
}

// Deep enough to run into the guard page of any thread's stack.
int recurse(long depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth > 1'000'000'000L) return 0;
    return recurse(depth + 1) + frame[0];
}

// Once a second thread has run, the C library's allocator takes its arena's
// lock for every call, and keeps holding it when it finds its own records
// broken: it aborts from inside.
void become_threaded() {
    std::thread([] {}).join();
}

// Marks the block after this one as free, so that freeing this one finds
// the allocator's records contradicting themselves while it holds its lock.
// Both are too large for the per-thread caches, which are checked without
// the lock. Volatile: the compiler may not drop writes outside a block.
void free_with_broken_records() {
    become_threaded();
    unsigned char* volatile block = static_cast<unsigned char*>(std::malloc(0x500));
    void* volatile next_block = std::malloc(0x500);
    auto* own_size = reinterpret_cast<volatile size_t*>(block - sizeof(size_t));
    auto* next_size = reinterpret_cast<volatile size_t*>(block - sizeof(size_t) + (*own_size & ~size_t{7}));
    *next_size = *next_size & ~size_t{1};  // "the block before me is free"
    std::free(block);
    std::free(next_block);
}

void free_twice() {
    become_threaded();
    void* volatile block = std::malloc(32);
    std::free(block);
    std::free(block);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string how = argv[1];
    installer::install_crash_reporter_posting_to(argv[2], CRASH_REPORT_SENDER);

    if (how == "fixed") fail_with_fixed_message();
    if (how == "composed") installer::fatal_composed("boom number " + std::to_string(argc));
    if (how == "segfault") return write_to_forbidden_page();
    if (how == "stack-overflow") return recurse(0);
    if (how == "worker-stack-overflow") {
        installer::platform::TaskRuntime::shared().spawn([] { recurse(0); });
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the worker ends the process
    }
    if (how == "context-stack-overflow") {
        installer::run_on_thread_with_stack(installer::CONTEXT_THREAD_STACK_SIZE, [] { recurse(0); });
    }
    if (how == "abort") std::abort();
    if (how == "heap-corruption") free_with_broken_records();
    if (how == "double-free") free_twice();
    if (how == "exception") throw std::runtime_error("nobody catches this");
    if (how == "two-threads") {
        std::thread other([] { installer::fatal("boom from a second thread"); });
        installer::fatal("boom from the main thread");
    }
    if (how == "fault-in-hook") {
        installer::set_fatal_hook([](const installer::FatalError&) {
            std::puts("hook started");
            std::fflush(stdout);
            write_to_forbidden_page();
        });
        fail_with_fixed_message();
    }
    return 2;
}
