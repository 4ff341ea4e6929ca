#include "shell/gtk/glib_main_thread.hpp"

#include <glib.h>

#include <memory>

namespace installer::shell {
namespace {

gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void forget(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void add_source(int priority, std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));  // owned by the source from here
    g_idle_add_full(priority, run_once, held, forget);
}

}  // namespace

void GlibMainThreadQueue::post(std::function<void()> work) { add_source(G_PRIORITY_DEFAULT, std::move(work)); }

void GlibMainThreadQueue::post_when_idle(std::function<void()> work) {
    add_source(G_PRIORITY_DEFAULT_IDLE, std::move(work));
}

void GlibMainThreadQueue::post_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));  // owned by the source from here
    g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(delay.count()), run_once, held, forget);
}

}  // namespace installer::shell
