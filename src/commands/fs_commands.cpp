#include "commands/fs_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "commands/tree_removal.hpp"
#include "lib/product.hpp"
#include "platform/os_error.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

bool status_readable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The only folder the pages remove: their download folder in the per-user
// cache folder, "marlow-sonara-installer".
std::optional<fs::path> download_folder(const CallContext& context) {
    const auto cache = context.cache_dir();
    if (!cache) return std::nullopt;
    std::string name = std::string(PRODUCT_NAME) + "-installer";
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *cache / name;
}

// Whether `path` is `root` or lies below it. The last component is not
// followed: a link there is what gets removed, not where it points.
bool within(const fs::path& root, const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.is_absolute()) return false;
    if (!normal.has_filename()) normal = normal.parent_path();
    std::error_code parent_error, root_error;
    const auto parent = fs::weakly_canonical(normal.parent_path(), parent_error);
    const auto canonical_root = fs::weakly_canonical(root, root_error);
    if (parent_error || root_error) return false;
    const auto mismatch = std::ranges::mismatch(canonical_root, parent / normal.filename());
    return mismatch.in1 == canonical_root.end();
}

}  // namespace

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

Answer fs_remove(const Arguments& arguments, CallContext& context) {
    const auto& dir = arguments.text("dir");
    const auto ours = download_folder(context);
    if (!ours || !within(*ours, dir)) {
        return Answer::reject("refused to remove " + dir + ": only the installer's own download folder may be removed");
    }
    if (auto removed = remove_tree(dir); !removed) return Answer::reject(removed.failure().text);
    return Answer::resolve(nullptr);
}

}  // namespace installer::commands
