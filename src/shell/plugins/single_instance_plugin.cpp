/*
 * Lets one instance run and ends a later one once its launch is handed over, at which the running
 * instance brings its main window forward.
 */
#include "shell/plugins/single_instance_plugin.hpp"

#include <cstdio>
#include <cstdlib>

namespace installer::shell {

void SingleInstancePlugin::set_up(ShellServices& services) {
    Plugin::set_up(services);
    auto on_launch = [&services](LaunchRequest) {
        // Off the main thread: the window is touched only there, in order.
        services.main_thread().post([&services] {
            // Looked up when the posted task runs, since the window may not exist yet or may have
            // ended.
            if (WebWindow* window = services.window("main")) window->present();
        });
    };
    const auto profile = services.paths().app_data_dir();
    const GuardKey key{identifier_, profile ? profile->string() : ""};
    auto [outcome, guard] = SingleInstanceGuard::acquire(key, current_launch(), std::move(on_launch));
    switch (outcome) {
        // Kept in the member because the local guard would be destroyed when set_up returns.
        case GuardOutcome::FirstInstance: guard_ = std::move(guard); break;
        // Set-up comes before the window exists, so this instance ends without showing one.
        case GuardOutcome::HandedOver: std::exit(0);
        case GuardOutcome::Unguarded:
            std::puts("single-instance guard unavailable; running without it");
            std::fflush(stdout);
            break;
    }
}

}  // namespace installer::shell
