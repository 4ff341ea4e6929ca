#pragma once

// PATH set for the length of one test, so the programs a command runs can be
// chosen: the macOS stand-ins, a fake, or nothing at all.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace installer::testing {

class PathOverride {
public:
    explicit PathOverride(const std::string& path) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
        else ::unsetenv("PATH");
    }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

    static std::string with_first(const std::filesystem::path& folder) {
        const char* old = std::getenv("PATH");
        return folder.string() + ":" + (old ? old : "/usr/bin:/bin");
    }

private:
    std::optional<std::string> saved_;
};

// A folder with only a link to the system shell: `sh -c` runs, nothing else is found.
inline void link_shell_only(const std::filesystem::path& folder) {
    std::filesystem::create_symlink("/bin/sh", folder / "sh");
}

// An executable script `name` in `folder` that prints `output` verbatim.
inline void write_printing_script(const std::filesystem::path& folder, const std::string& name,
                                  const std::string& output) {
    const auto data = folder / (name + ".out");
    std::ofstream(data, std::ios::binary) << output;
    std::ofstream(folder / name) << "#!/bin/sh\nexec /bin/cat '" << data.string() << "'\n";
    std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

inline const std::filesystem::path stand_ins_folder() {
    return std::filesystem::path(SOURCE_DIR) / "platform/macos-stand-ins";
}

}  // namespace installer::testing
