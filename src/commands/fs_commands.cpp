#include "commands/fs_commands.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "commands/tree_removal.hpp"
#include "platform/os_error.hpp"
#include "utils/utf8.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

bool status_readable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

Answer get_env(const Arguments& arguments, CallContext&) {
    const char* value = std::getenv(arguments.text("name").c_str());
    if (value == nullptr || !utils::is_valid_utf8(value)) return Answer::resolve(nullptr);
    return Answer::resolve(value);
}

Answer fs_exists(const Arguments& arguments, CallContext&) {
    return Answer::resolve(status_readable(arguments.text("path")));
}

Answer fs_mkdir(const Arguments& arguments, CallContext&) {
    const std::string& path = arguments.text("path");
    if (status_readable(path)) return Answer::resolve(nullptr);

    std::error_code error;
    if (arguments.optional_boolean("recursive").value_or(false)) {
        fs::create_directories(path, error);
    } else if (::mkdir(path.c_str(), 0777) != 0) {
        error.assign(errno, std::system_category());
    }
    if (error) return Answer::reject(platform::os_error_text(error));
    return Answer::resolve(nullptr);
}

Answer fs_remove(const Arguments& arguments, CallContext&) {
    const auto error = remove_tree(arguments.text("dir"));
    if (error) return Answer::reject(removal_error_text(error));
    return Answer::resolve(nullptr);
}

}  // namespace installer::commands
