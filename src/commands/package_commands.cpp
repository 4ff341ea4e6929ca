#include "commands/package_commands.hpp"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <variant>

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

// The folder of the running executable, where the archiver ships; or the
// error text when it cannot be told.
std::variant<fs::path, std::string> own_executable_folder() {
    const auto executable = platform::running_executable();
    if (const auto* error = std::get_if<std::error_code>(&executable)) return platform::os_error_text(*error);
    const auto& path = std::get<fs::path>(executable);
    if (!path.has_parent_path()) return std::string("dir parent is none");
    return path.parent_path();
}

}  // namespace

Answer verify_file(const Arguments& arguments, CallContext& context) {
    const std::string& path = arguments.text("filepath");
    std::optional<std::string> digest;
    if (const auto stamp = platform::stamp_of(path)) digest = context.written_digests().digest_of(*stamp);
    if (!digest) digest = platform::sha512_base64_of_file(path);
    return Answer::resolve(digest.has_value() && *digest == arguments.text("sha512"));
}

Answer install_mac(const Arguments& arguments, CallContext& context) {
    const auto home = context.home_dir();
    if (!home) return Answer::reject("Could not determine the home directory");
    const auto archiver_folder = own_executable_folder();
    if (const auto* error = std::get_if<std::string>(&archiver_folder)) return Answer::reject(*error);
    return install_package(arguments.text("zipPath"),
                           {.system_folder = "/Applications",
                            .home = *home,
                            .archiver_folder = std::get<fs::path>(archiver_folder)});
}

Answer mac_open_app(const Arguments& arguments, CallContext&) {
    const std::string& path = arguments.text("path");
    const std::string& lang = arguments.text("lang");
    std::cout << lang << "-----" << path << std::endl;
    if (auto refusal = platform::refuse_option_like_operand("path", path)) return Answer::reject(*refusal);

    const auto result = platform::run_inheriting({"open", {"-n", path, "--env", "START_LANG=" + lang}, {}});
    if (const auto* error = std::get_if<std::string>(&result)) return Answer::reject(*error);
    const auto& status = std::get<platform::ExitStatus>(result);
    if (status.success()) return Answer::resolve(nullptr);
    return Answer::reject("open fail " + platform::describe_exit_code(status));
}

}  // namespace installer::commands
