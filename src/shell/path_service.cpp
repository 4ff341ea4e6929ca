/*
 * Finds the user's folders from the environment, falling back from an XDG variable to a path under
 * home, and from HOME to the password database. An application folder is the matching base folder
 * with the bundle identifier appended. Nothing is created or checked on disk and no result is
 * kept, so each call reads the environment again.
 */
#include "shell/path_service.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace installer::shell {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as unset: with XDG_CACHE_HOME=tmp the cache folder becomes
    // ~/.cache.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> below_home(const PathService& paths, const char* env, const char* fallback) {
    if (auto set = absolute_env(env)) return set;
    if (auto home = paths.home_dir()) return *home / fallback;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> PathService::home_dir() const {
    if (auto home = absolute_env("HOME")) return home;
    // getpwuid gives null for a user id without an entry; the path is copied out because a later
    // call may overwrite the entry.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> PathService::data_dir() const {
    return below_home(*this, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> PathService::cache_dir() const {
    return below_home(*this, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> PathService::app_data_dir() const {
    if (auto data = data_dir()) return *data / bundle_identifier_;
    return std::nullopt;
}

std::optional<std::filesystem::path> PathService::app_cache_dir() const {
    if (auto cache = cache_dir()) return *cache / bundle_identifier_;
    return std::nullopt;
}

std::optional<std::filesystem::path> PathService::resolve_directory(std::string_view name) const {
    if (name == "home") return home_dir();
    if (name == "data") return data_dir();
    if (name == "cache") return cache_dir();
    if (name == "app_data") return app_data_dir();
    if (name == "app_cache") return app_cache_dir();
    return std::nullopt;
}

std::string join_paths(std::span<const std::string> parts) {
    std::filesystem::path joined;
    // An absolute part replaces what came before: "a", "/b", "c" gives "/b/c". An empty list gives
    // an empty string.
    for (const auto& part : parts) joined /= part;
    return joined.string();
}

}  // namespace installer::shell
