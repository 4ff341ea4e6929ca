/*
 * Decides from the path of the running executable whether to move the installer off its volume.
 * check_relaunch climbs from the executable to its bundle and picks one of two ways: a bundle
 * under the volume prefix is copied and the copy opened, while any other bundle leads to
 * start_detach, which acts only when DETACH_VOLUME is set. The two ways meet across processes,
 * since the first passes the volume's name to the second in that variable. A failed copy or open
 * returns to the caller instead of ending the process.
 */
#include "lib/relaunch.hpp"

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "lib/relaunch_console.hpp"
#include "lib/relaunch_process_facts.hpp"
#include "lib/relaunch_tree_copy.hpp"
#include "platform/fatal.hpp"
#include "platform/os_error.hpp"
#include "platform/process_runner.hpp"
#include "platform/program_files.hpp"
#include "product/product.hpp"
#include "utils/utf8.hpp"

namespace installer {
namespace fs = std::filesystem;
namespace {

// The process that opened the copy still runs from the volume for a moment, and a volume in use
// cannot normally be detached. The wait gives it time to exit.
constexpr auto DETACH_DELAY = std::chrono::seconds(2);

// "Marlow Sonara" -> "marlow-sonara"
std::string copy_folder_name() {
    std::string name(PRODUCT_NAME);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7F
    // may be, hence the cast to unsigned char.
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The parent, except that the root (and an empty path) has none.
std::optional<fs::path> parent_of(const fs::path& path) {
    // parent_path() of "/" is "/" again, so without this test a climb past the root would seem to
    // succeed.
    if (path.empty() || !path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

// The executable lies at bundle/Contents/MacOS/name.
std::optional<fs::path> bundle_of(const fs::path& executable) {
    std::optional<fs::path> path = executable;
    // "/Volumes/X/A.app/Contents/MacOS/a" climbs to MacOS, then Contents, then A.app. "/bin/a"
    // reaches the root after two steps and gives nullopt on the third.
    for (int level = 0; level < 3 && path; ++level) path = parent_of(*path);
    return path;
}

// The root, "Volumes" and the volume's own name.
fs::path volume_of(const fs::path& executable) {
    fs::path volume;
    int taken = 0;
    // For "/Volumes/X/A.app/Contents/MacOS/a" the parts taken are "/", "Volumes" and "X", which
    // join to "/Volumes/X". A shorter path simply yields fewer parts.
    for (auto part = executable.begin(); part != executable.end() && taken < 3; ++part, ++taken) volume /= *part;
    return volume;
}

// lstat also succeeds for a link whose target is gone, so such a leftover is found and removed
// before the copy.
bool exists_without_following(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

using Runner = platform::Outcome<platform::ExitStatus> (*)(const platform::ProcessRequest&);

// Runs `name` as found on the given search path, not on this process's PATH.
platform::Outcome<platform::ExitStatus> run_found(Runner run, std::string_view name, std::string_view search_path,
                                                  std::vector<std::string> arguments) {
    auto found = platform::find_program(name, search_path);
    // A failed lookup comes back in the same outcome type as a failed start, so callers need only
    // one check for both.
    if (!found) return std::move(found).failure();
    return run(platform::ProcessRequest{found->native(), std::move(arguments), {}});
}

void detach_volume_later(const std::string& volume, const std::string& search_path) {
    std::this_thread::sleep_for(DETACH_DELAY);
    const auto status = run_found(platform::run_silenced, "hdiutil", search_path, {"detach", volume});
    if (!status) {
        console_line("detach fail " + status.failure().text);
    } else if (!status->success()) {
        console_line("detach fail non-zero exit status for detach");
    }
}

void start_detach(const RelaunchFacts& facts) {
    if (!facts.detach_volume || !utils::is_valid_utf8(*facts.detach_volume)) return;
    console_line("detach volume " + *facts.detach_volume);
    try {
        // std::thread keeps its own copies of both strings, so the references that
        // detach_volume_later takes stay valid after the facts are gone.
        std::thread(detach_volume_later, *facts.detach_volume, facts.search_path).detach();
    } catch (const std::system_error&) {
        fatal("failed to spawn thread");
    }
}

void relaunch_from_volume(const RelaunchFacts& facts, const fs::path& executable, const fs::path& bundle) {
    const fs::path volume = volume_of(executable);
    console_line("current volumes " + console_quoted(volume.native()));

    // Calling an empty std::function would throw, so an unset one counts as having no temporary
    // folder.
    const auto temp_folder = facts.temp_folder ? facts.temp_folder() : std::nullopt;
    if (!temp_folder) return;
    const fs::path copy_folder = *temp_folder / copy_folder_name();
    console_line("copy to " + console_quoted(copy_folder.native()));

    struct stat status {};
    if (::stat(copy_folder.c_str(), &status) != 0) {
        std::error_code error;
        fs::create_directories(copy_folder, error);
        if (error) return;
    }

    // Without a last name, as with the root, copy_path would be the copy folder itself and the
    // removal below would hit the whole folder.
    if (!bundle.has_filename()) return;
    const fs::path copy_path = copy_folder / bundle.filename();
    // copy_tree_into merges into a folder that already exists, so files of an earlier copy that
    // the bundle no longer has would stay behind if the old one were not removed first.
    if (exists_without_following(copy_path)) {
        std::error_code error;
        fs::remove_all(copy_path, error);
        if (error) return;
    }

    if (auto copied = copy_tree_into(bundle, copy_folder); !copied) {
        console_line("copy err " + copied.failure().text);
        return;
    }

    console_line("open temp app from " + console_quoted(copy_path.native()));
    // This process is itself a running instance of the application, so "-n" asks for a new one
    // instead of bringing this one forward. The copy lies outside the volume and finds its way to
    // start_detach through DETACH_VOLUME.
    const auto opened = run_found(platform::run_inheriting, "open", facts.search_path,
                                  {"-n", copy_path.native(), "--env", "DETACH_VOLUME=" + volume.native()});
    if (!opened) {
        console_line("open tmp " + opened.failure().text);
        return;
    }
    if (opened->success()) {
        console_line("success exit current");
        std::exit(0);
    }
    console_line("status code " + platform::describe_exit_code(*opened));
}

}  // namespace

void check_relaunch(const RelaunchFacts& facts) {
    if (!facts.executable_path) return;
    const fs::path& executable = *facts.executable_path;
    const std::string_view prefix = INSTALLER_VOLUME_PREFIX;
    const auto bundle = bundle_of(executable);
    if (!bundle) return;
    console_line(console_quoted(executable.native()) + ", " + console_quoted(bundle->native()) + ", " +
                 std::string(prefix));

    const std::string& bundle_text = bundle->native();
    // A bundle path that is not valid UTF-8 takes neither way, so nothing is copied and nothing is
    // detached.
    if (!utils::is_valid_utf8(bundle_text)) return;
    if (bundle_text.starts_with(prefix)) {
        relaunch_from_volume(facts, executable, *bundle);
    } else {
        start_detach(facts);
    }
}

void relaunch_from_volume_if_needed() {
    const char* detach_volume = std::getenv("DETACH_VOLUME");
    const char* search_path = std::getenv("PATH");
    auto executable = platform::running_executable();
    check_relaunch(RelaunchFacts{
        .executable_path = executable ? std::optional<fs::path>(std::move(executable).value()) : std::nullopt,
        .temp_folder = user_temp_folder,
        .detach_volume = detach_volume ? std::optional<std::string>(detach_volume) : std::nullopt,
        // What the system's own program lookup falls back to without PATH.
        .search_path = search_path ? search_path : "/bin:/usr/bin",
    });
}

}  // namespace installer
