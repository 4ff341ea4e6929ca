#include "commands/package_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "commands/download_folder.hpp"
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

platform::Outcome<std::string> package_digest(int file, CallContext& context) {
    if (const auto stamp = platform::stamp_of(file)) {
        if (auto digest = context.written_digests().digest_of(*stamp)) return std::move(*digest);
    }
    return platform::sha512_base64_of_descriptor(file);
}

}  // namespace

Answer verify_file(const Arguments& arguments, CallContext& context) {
    const std::string& path = arguments.text("filepath");
    const std::string& expected = arguments.text("sha512");
    // Only a plain file in the download folder, reached without following a
    // link: a device or a pipe would never end the read.
    auto entry = reach_in_download_folder(context.download_folder(), path);
    if (!entry) return Answer::reject(std::move(entry).failure());
    const platform::OwnedFd file(
        ::openat(entry->parent.get(), entry->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return Answer::resolve(false);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Answer::reject(platform::Failure{"refused: " + path + " is not a plain file"});
    }
    // Only the signed release's digest can vouch for a package.
    if (!context.release_trust().check_digest(expected)) return Answer::resolve(false);
    const auto digest = package_digest(file.get(), context);
    return Answer::resolve(digest && *digest == expected);
}

Answer install_mac(const Arguments& arguments, CallContext& context) {
    // Checked here again, so that no sequence of page calls can unpack a
    // package the signed release does not name.
    if (context.release_trust().enforced()) {
        const auto digest = package_digest(arguments.text("zipPath"), context);
        if (!digest)
            return Answer::reject(
                platform::Failure{"the package cannot be read to check it against the signed release"});
        if (auto trusted = context.release_trust().check_digest(*digest); !trusted) {
            return Answer::reject(std::move(trusted).failure());
        }
    }
    const auto home = context.home_dir();
    if (!home) return Answer::reject(platform::Failure{"Could not determine the home directory"});
    const auto archiver_folder = own_executable_folder();
    if (!archiver_folder) return Answer::reject(archiver_folder.failure());
    auto installed =
        install_package(arguments.text("zipPath"),
                        {.system_folder = "/Applications", .home = *home, .archiver_folder = *archiver_folder});
    // The one bundle the page may have started later.
    if (installed.ok() && installed.value().is_string()) {
        context.installed_bundle().remember(installed.value().get<std::string>());
    }
    return installed;
}

Answer mac_open_app(const Arguments& arguments, CallContext& context) {
    const std::string& path = arguments.text("path");
    const std::string& lang = arguments.text("lang");
    if (!context.installed_bundle().is(path)) {
        return Answer::reject(platform::Failure{"refused to open " + path +
                                                ": only the application installed in this run may be opened"});
    }
    if (auto checked = platform::check_operand("path", path); !checked) return Answer::reject(checked.failure());

    const auto status = platform::run_inheriting({"open", {"-n", path, "--env", "START_LANG=" + lang}, {}});
    if (!status) return Answer::reject(status.failure());
    if (status->success()) return Answer::resolve(nullptr);
    return Answer::reject(platform::Failure{"open fail " + platform::describe_exit_code(*status)});
}

}  // namespace installer::commands
