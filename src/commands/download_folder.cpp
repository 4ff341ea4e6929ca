/*
 * Turns a path given as text into an open parent folder and a name within it. The text is first
 * compared with the download folder part by part; then the walk opens each folder relative to the
 * descriptor of the one before, so a folder swapped for a link midway is not followed. The cache
 * folder above is opened by its path, and links there are allowed. The last part is checked for
 * being a link but is not opened.
 */
#include "commands/download_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <vector>

#include "commands/command_call.hpp"
#include "platform/os_error.hpp"
#include "product/product.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

// The parts of a path: "//" and a trailing "/" add none.
std::vector<std::string> parts_of(std::string_view path) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        // At the last part end is path.size(), so start passes it and the loop ends.
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
    return path;
}

platform::Failure outside(std::string_view path, const fs::path& folder) {
    return platform::Failure{"refused: " + std::string(path) + " is not inside the installer's download folder " +
                             folder.string()};
}

platform::Failure through_link(std::string_view path, const std::string& link, const std::string& folder) {
    if (link == folder) return platform::Failure{"refused: the download folder " + link + " is a link"};
    return platform::Failure{"refused: " + std::string(path) + " leads through the link " + link};
}

bool is_link_at(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Opens the folder `name` in `parent` itself, never where a link there points.
platform::Outcome<platform::OwnedFd> open_folder_at(int parent, const std::string& name, MissingFolders missing) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    platform::OwnedFd folder(::openat(parent, name.c_str(), flags));
    if (!folder.valid() && errno == ENOENT && missing == MissingFolders::Create) {
        // EEXIST is accepted because another process may have made the folder since the open
        // failed; the second open still refuses a link.
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return platform::os_failure(errno);
        folder.reset(::openat(parent, name.c_str(), flags));
    }
    if (!folder.valid()) return platform::os_failure(errno);
    return folder;
}

}  // namespace

std::optional<fs::path> CallContext::download_folder() const {
    const auto cache = cache_dir();
    if (!cache) return std::nullopt;
    return *cache / download_folder_name();
}

std::string download_folder_name() {
    std::string name = std::string(PRODUCT_NAME) + "-installer";
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

platform::Outcome<FolderEntry> reach_in_download_folder(const std::optional<fs::path>& folder, std::string_view path,
                                                        MissingFolders missing) {
    if (!folder) {
        return platform::Failure{"refused: " + std::string(path) +
                                 ": the installer's download folder is unknown (there is no cache folder)"};
    }
    const auto root = parts_of(folder->string());
    const auto parts = parts_of(path);
    // Matched by its parts as written: "." and ".." would make the text mean
    // another place than the one the walk below reaches.
    const bool odd_part =
        std::ranges::any_of(parts, [](const std::string& part) { return part == "." || part == ".."; });
    // Whole parts are compared, so /c/app2/x is not inside /c/app. The size test must come before
    // std::equal, which reads root.size() items from parts.
    if (!path.starts_with('/') || odd_part || root.empty() || parts.size() < root.size() ||
        !std::equal(root.begin(), root.end(), parts.begin())) {
        return outside(path, *folder);
    }

    // The cache folder is the user's own, wherever a link of theirs puts it.
    const fs::path cache = folder->parent_path();
    if (missing == MissingFolders::Create) {
        std::error_code error;
        fs::create_directories(cache, error);
        if (error) return platform::os_failure(error);
    }
    platform::OwnedFd current(::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return platform::os_failure(errno);

    const std::string folder_text = joined(root, root.size());
    std::string name = root.back();
    // For root /c/app and path /c/app/a/b.zip, name starts as app; the loop opens app, then a, and
    // ends with name b.zip and current on a. For the folder itself it does not run, leaving
    // current on the cache folder.
    for (std::size_t next = root.size(); next < parts.size(); ++next) {
        auto opened = open_folder_at(current.get(), name, missing);
        if (!opened) {
            // The first next parts end with name, so the message points at the link that stopped
            // the walk.
            if (is_link_at(current.get(), name)) return through_link(path, joined(parts, next), folder_text);
            return std::move(opened).failure();
        }
        current = std::move(*opened);
        name = parts[next];
    }
    if (is_link_at(current.get(), name)) {
        if (parts.size() == root.size()) return through_link(path, folder_text, folder_text);
        return platform::Failure{"refused: " + std::string(path) + " is a link"};
    }
    // The entry may be absent or change after the check, so callers need to act on name relative
    // to this descriptor, without following links.
    return FolderEntry{std::move(current), std::move(name)};
}

}  // namespace installer::commands
