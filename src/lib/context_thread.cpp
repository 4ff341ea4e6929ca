/*
 * Runs a function on a pthread with a chosen stack size, blocking the caller until it ends.
 */
#include "lib/context_thread.hpp"

#include <pthread.h>

#include <memory>

#include "platform/thread_signal_stack.hpp"

namespace installer {
namespace {

struct AttributesDeleter {
    void operator()(pthread_attr_t* attributes) const {
        pthread_attr_destroy(attributes);
        delete attributes;
    }
};

void* run_work(void* work) {
    const platform::ThreadSignalStack signal_stack;  // building the window runs deep
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& work) {
    auto* raw = new pthread_attr_t;
    // The deleter destroys the attributes before freeing them, so it may own them only once init
    // has succeeded.
    if (pthread_attr_init(raw) != 0) {
        delete raw;
        return false;
    }
    std::unique_ptr<pthread_attr_t, AttributesDeleter> attributes(raw);
    if (pthread_attr_setstacksize(attributes.get(), stack_size) != 0) return false;
    pthread_t thread;
    // The thread gets a pointer to the caller's `work`, not a copy; the join below keeps it valid
    // until the thread ends.
    if (pthread_create(&thread, attributes.get(), run_work, const_cast<std::function<void()>*>(&work)) != 0) {
        return false;
    }
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace installer
