#include "commands/package_commands.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "commands/package_install.hpp"
#include "platform/file_digest.hpp"
#include "platform/file_stamp.hpp"
#include "platform/operand_guard.hpp"
#include "platform/os_error.hpp"
#include "platform/process_runner.hpp"
#include "platform/program_files.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

// The folder of the running executable, where the archiver ships.
platform::Outcome<fs::path> own_executable_folder() {
    auto executable = platform::running_executable();
    if (!executable) return std::move(executable).failure();
    if (!executable->has_parent_path()) return platform::Failure{"dir parent is none"};
    return executable->parent_path();
}

// The package's digest text: what the download learnt while writing it, or
// read from the file when it is no longer as the download left it.
platform::Outcome<std::string> package_digest(const std::string& path, CallContext& context) {
    if (const auto stamp = platform::stamp_of(path)) {
        if (auto digest = context.written_digests().digest_of(*stamp)) return std::move(*digest);
    }
    return platform::sha512_base64_of_file(path);
}

}  // namespace

Answer verify_file(const Arguments& arguments, CallContext& context) {
    const std::string& expected = arguments.text("sha512");
    // Only the signed release's digest can vouch for a package.
    if (!context.release_trust().check_digest(expected)) return Answer::resolve(false);
    const auto digest = package_digest(arguments.text("filepath"), context);
    return Answer::resolve(digest && *digest == expected);
}

Answer install_mac(const Arguments& arguments, CallContext& context) {
    // Checked here again, so that no sequence of page calls can unpack a
    // package the signed release does not name.
    if (context.release_trust().enforced()) {
        const auto digest = package_digest(arguments.text("zipPath"), context);
        if (!digest) return Answer::reject("the package cannot be read to check it against the signed release");
        if (auto trusted = context.release_trust().check_digest(*digest); !trusted) {
            return Answer::reject(std::move(trusted).failure().text);
        }
    }
    const auto home = context.home_dir();
    if (!home) return Answer::reject("Could not determine the home directory");
    const auto archiver_folder = own_executable_folder();
    if (!archiver_folder) return Answer::reject(archiver_folder.failure().text);
    return install_package(arguments.text("zipPath"),
                           {.system_folder = "/Applications", .home = *home, .archiver_folder = *archiver_folder});
}

Answer mac_open_app(const Arguments& arguments, CallContext&) {
    const std::string& path = arguments.text("path");
    const std::string& lang = arguments.text("lang");
    std::cout << lang << "-----" << path << std::endl;
    if (auto checked = platform::check_operand("path", path); !checked) return Answer::reject(checked.failure().text);

    const auto status = platform::run_inheriting({"open", {"-n", path, "--env", "START_LANG=" + lang}, {}});
    if (!status) return Answer::reject(status.failure().text);
    if (status->success()) return Answer::resolve(nullptr);
    return Answer::reject("open fail " + platform::describe_exit_code(*status));
}

}  // namespace installer::commands
