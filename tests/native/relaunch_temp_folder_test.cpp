// Where the bundle copy goes: the user's own temporary folder, never a shared
// place that another user could have prepared. Each case runs in a child
// with a private mount namespace and an empty tmpfs on /tmp.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "lib/relaunch_process_facts.hpp"
#include "mount_namespace.hpp"

namespace installer::testing {
namespace {

struct Case {
    std::string name;
    const char* tmpdir;           // nullptr: unset
    const char* xdg_runtime_dir;  // nullptr: unset
    std::function<void(const std::string& folder)> prepare;
    std::string expected;  // "" when no folder may be used
};

// The folder given back; one under /tmp must be a private folder of ours.
std::string describe_result(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return "";
    if (!folder->native().starts_with("/tmp/")) return folder->native();
    struct stat status {};
    if (::lstat(folder->c_str(), &status) != 0) return folder->native() + " (missing)";
    if (!S_ISDIR(status.st_mode) || (status.st_mode & 07777) != 0700) return folder->native() + " (not private)";
    return folder->native();
}

TEST(RelaunchTempFolder, IsTheUsersOwnFolder) {
    const std::string own = "/tmp/marlow-sonara-" + std::to_string(::geteuid());
    const auto nothing = [](const std::string&) {};
    const Case cases[] = {
        {"TMPDIR first", "/var/tmp/mine", "/run/user/0", nothing, "/var/tmp/mine"},
        {"then the runtime folder", "", "/run/user/0", nothing, "/run/user/0"},
        {"else a private folder made under /tmp", nullptr, nullptr, nothing, own},
        {"a private folder made earlier is used again", nullptr, nullptr,
         [](const std::string& f) { ::mkdir(f.c_str(), 0700); }, own},
        {"a folder others may write to is refused", nullptr, nullptr,
         [](const std::string& f) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0777);
         },
         ""},
        {"a folder of another user is refused", nullptr, nullptr,
         [](const std::string& f) {
             ::mkdir(f.c_str(), 0700);
             if (::chown(f.c_str(), 4321, 4321) != 0) std::abort();
         },
         ""},
        {"a planted link is refused", nullptr, nullptr,
         [](const std::string& f) {
             ::mkdir("/tmp/elsewhere", 0700);
             if (::symlink("/tmp/elsewhere", f.c_str()) != 0) std::abort();
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = in_private_mount_namespace([&] {
            if (!mount_tmpfs("/tmp", "mode=1777")) return std::string("no tmpfs");
            const auto set = [](const char* name, const char* value) {
                if (value == nullptr) ::unsetenv(name);
                else ::setenv(name, value, 1);
            };
            set("TMPDIR", c.tmpdir);
            set("XDG_RUNTIME_DIR", c.xdg_runtime_dir);
            c.prepare("/tmp/marlow-sonara-" + std::to_string(::geteuid()));
            return describe_result(user_temp_folder());
        });
        if (!result) GTEST_SKIP() << "no private mount namespace on this machine";
        EXPECT_EQ(*result, c.expected);
    }
}

}  // namespace
}  // namespace installer::testing
