#include "shell/gtk/glib_main_thread.hpp"

#include <glib.h>

#include <memory>

namespace installer::shell {
namespace {

void add_source(int priority, std::function<void()> work) {
    auto* held = new std::function<void()>(std::move(work));  // owned by the source from here
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

void GlibMainThreadQueue::post(std::function<void()> work) { add_source(G_PRIORITY_DEFAULT, std::move(work)); }

void GlibMainThreadQueue::post_when_idle(std::function<void()> work) {
    add_source(G_PRIORITY_DEFAULT_IDLE, std::move(work));
}

}  // namespace installer::shell
