#pragma once

// The folders the page and the commands use, in their Linux (XDG) form:
// home, the per-user data folder, the per-user cache folder, and the
// application's own data folder below the data folder.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace installer::shell {

class PathService {
public:
    explicit PathService(std::string bundle_identifier) : bundle_identifier_(std::move(bundle_identifier)) {}

    std::optional<std::filesystem::path> home_dir() const;
    std::optional<std::filesystem::path> data_dir() const;       // $XDG_DATA_HOME or ~/.local/share
    std::optional<std::filesystem::path> cache_dir() const;      // $XDG_CACHE_HOME or ~/.cache
    std::optional<std::filesystem::path> app_data_dir() const;   // data dir / bundle identifier
    std::optional<std::filesystem::path> app_cache_dir() const;  // cache dir / bundle identifier

    // "home", "data", "cache", "app_data", "app_cache"; nullopt for other names
    // or when the folder cannot be found.
    std::optional<std::filesystem::path> resolve_directory(std::string_view name) const;

private:
    std::string bundle_identifier_;
};

// Joins parts the way a path is extended: an absolute part starts over.
std::string join_paths(std::span<const std::string> parts);

}  // namespace installer::shell
