/*
 * Brings the installer up in a fixed order and ends the process with the status of the
 * application's run. The relaunch check and the system warning come first, and either may end the
 * process before the crash reporter or the application exists. The application is then put
 * together with its plugins and dispatcher, and its context is built on a separate thread and
 * moved into the run.
 */
#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "commands/dispatcher.hpp"
#include "lib/context_thread.hpp"
#include "lib/crash_reporter.hpp"
#include "lib/old_system_warning.hpp"
#include "lib/relaunch.hpp"
#include "platform/fatal.hpp"
#include "platform/process_runner.hpp"
#include "product/product.hpp"
#include "shell/application.hpp"
#include "shell/plugins/app_config_plugin.hpp"
#include "shell/plugins/http_plugin.hpp"
#include "shell/plugins/opener_plugin.hpp"
#include "shell/plugins/single_instance_plugin.hpp"

namespace installer {
namespace {

// Off by default: lets WebKit's WebDriver take over the window for tests.
bool automation_requested() {
    const char* value = std::getenv("INSTALLER_AUTOMATION");
    return value != nullptr && std::string_view(value) == "1";
}

shell::Application create_application() {
    shell::Application application{std::string(APP_METADATA.bundle_identifier)};
    application.add_plugin(std::make_unique<shell::SingleInstancePlugin>(std::string(APP_METADATA.bundle_identifier)))
        .add_plugin(std::make_unique<shell::OpenerPlugin>())
        .add_plugin(std::make_unique<shell::HttpPlugin>())
        .add_plugin(std::make_unique<shell::AppConfigPlugin>())
        .set_dispatcher(commands::dispatch);
    return application;
}

shell::ApplicationContext build_context_on_large_stack(const shell::Application& application) {
    std::optional<shell::ApplicationContext> context;
    // The lambda fills a local variable by reference and the result is read right below, so this
    // relies on the call returning only after the lambda has ended.
    const bool started = run_on_thread_with_stack(CONTEXT_THREAD_STACK_SIZE, [&] {
        // An exception that left a thread's function would end in std::terminate. Caught here, it
        // leaves the context empty, which the caller's thread turns into exit status 101.
        try {
            context = application.build_context(shell::WindowDeclaration{}, automation_requested());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the application context failed during creation: %s\n", error.what());
        }
    });
    if (!started) fatal("unable to create thread with 8MiB stack");
    if (!context) std::exit(101);
    return std::move(*context);
}

}  // namespace

void run() {
    // Has to come before the relaunch check, which already starts a program and acts on its exit
    // status.
    platform::take_back_child_exit_statuses();
    relaunch_from_volume_if_needed();
    const auto os_version = operating_system_version();
    // The view points into os_version, which therefore has to stay alive during the call.
    warn_on_old_system(os_version ? std::optional<std::string_view>(*os_version) : std::nullopt);
    install_crash_reporter();
    shell::Application application = create_application();
    shell::ApplicationContext context = build_context_on_large_stack(application);
    const int status = application.run(std::move(context));
    // Worker threads (HTTP, downloads, the web engine's own) may still be busy
    // when the window is gone. Running the process's exit handlers now would
    // tear down libraries under their feet, so end without them.
    std::fflush(nullptr);
    // _Exit need not flush the standard streams, hence the flush before it. The destructors of
    // context and application do not run either.
    std::_Exit(status);
}

}  // namespace installer
