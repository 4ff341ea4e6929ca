#include "commands/package_install.hpp"

#include <stdlib.h>
#include <string.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "commands/tree_removal.hpp"
#include "lib/product.hpp"
#include "platform/process_runner.hpp"
#include "utils/utf8.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

using ArchiverRun = std::variant<platform::CapturedRun, std::string>;

// Text in double quotes with quotes, backslashes and control characters
// escaped, the way diagnostics print paths and arguments.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_quoted(items[i]);
    return out + "]";
}

std::string describe_removal_error(const std::error_code& error) {
    const char* name = ::strerrorname_np(error.value());
    return std::string("Error { kind: ") + (name ? name : "Other") + ", message: " +
           debug_quoted(removal_error_text(error)) + " }";
}

std::string decoded_output(const std::string& bytes, const char* replacement) {
    return utils::is_valid_utf8(bytes) ? bytes : replacement;
}

std::string run_report(const platform::CapturedRun& run) {
    return "code: " + std::to_string(run.status.code.value_or(-1)) +
           ", stdout: " + decoded_output(run.standard_output, "unzip error stdout to utf8") +
           ", stderr: " + decoded_output(run.standard_error, "unzip error stderr to utf8");
}

bool succeeded(const ArchiverRun& run) {
    const auto* finished = std::get_if<platform::CapturedRun>(&run);
    return finished && finished->status.success();
}

// A private folder beside the final place of the unpacked entries, on the same
// file system, so that putting them in place is a rename. Removed with the object.
class StagingFolder {
public:
    static std::optional<StagingFolder> create_in(const fs::path& folder) {
        std::string pattern = (folder / ("." + std::string(PRODUCT_NAME) + "-unpacking-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
        return StagingFolder(pattern);
    }
    StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

bool is_real_directory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// Renames every entry of `from` into `to`. A folder present in both is merged
// and a file replaces the one there, as the archiver's "-y" does in place.
bool move_entries(const fs::path& from, const fs::path& to) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) return false;
    for (const auto& entry : entries) {
        const fs::path destination = to / entry.filename();
        if (std::rename(entry.c_str(), destination.c_str()) == 0) continue;
        const bool in_the_way = errno == ENOTEMPTY || errno == EEXIST;
        if (!in_the_way || !is_real_directory(entry) || !is_real_directory(destination)) return false;
        if (!move_entries(entry, destination)) return false;
    }
    return true;
}

class PackageInstaller {
public:
    PackageInstaller(const std::string& zip_path, const InstallPlaces& places)
        : zip_path_(zip_path),
          archiver_(places.archiver_folder / std::string(APP_METADATA.archiver_program)),
          user_folder_(places.home / "Applications"),
          system_folder_(places.system_folder),
          user_target_(user_folder_ / bundle_name()),
          system_target_(system_folder_ / bundle_name()) {}

    Answer install() {
        const ArchiverRun first = unpack_into(system_folder_, system_target_);
        if (const auto* error = std::get_if<std::string>(&first)) return Answer::reject(*error);
        if (succeeded(first)) return Answer::resolve(system_target_.string());

        const ArchiverRun second = unpack_into(user_folder_, user_target_);
        if (const auto* error = std::get_if<std::string>(&second)) return Answer::reject(*error);
        if (succeeded(second)) return Answer::resolve(user_target_.string());

        return Answer::reject("Applications: " + run_report(std::get<platform::CapturedRun>(first)) + ",\n " +
                              run_report(std::get<platform::CapturedRun>(second)));
    }

private:
    static std::string bundle_name() { return std::string(PRODUCT_NAME) + ".app"; }

    ArchiverRun run_archiver(const fs::path& output) const {
        std::vector<std::string> arguments{"x", "-y", zip_path_, "-o" + output.string()};
        std::cout << "args " << quoted_list(arguments) << std::endl;
        return platform::run_captured({archiver_.string(), std::move(arguments), {}});
    }

    // Both folders lose their old copy whichever one receives the new one;
    // `keep` is a copy already overwritten in place by the new one.
    void remove_old_copies(const fs::path& keep = {}) const {
        for (const auto& old_copy : {user_target_, system_target_}) {
            if (old_copy == keep) continue;
            if (const auto error = remove_tree(old_copy.string())) {
                std::cout << "remove applications " << debug_quoted(old_copy.string()) << " , "
                          << describe_removal_error(error) << std::endl;
            }
        }
    }

    ArchiverRun unpack_into(const fs::path& folder, const fs::path& target) const {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        auto staging = StagingFolder::create_in(folder);
        if (!staging) {
            // Nowhere to stage: the archiver meets the folder itself and its
            // report says why it cannot write there.
            ArchiverRun run = run_archiver(folder);
            if (succeeded(run)) remove_old_copies(target);
            return run;
        }

        ArchiverRun run = run_archiver(staging->path());
        if (!succeeded(run)) return run;
        remove_old_copies();
        if (move_entries(staging->path(), folder)) return run;

        // Something in the way cannot be replaced by a rename (an old copy that
        // could not be removed, a file where a folder goes): unpack over it in
        // place instead, as the archiver alone would.
        staging.reset();
        return run_archiver(folder);
    }

    std::string zip_path_;
    fs::path archiver_;
    fs::path user_folder_, system_folder_;
    fs::path user_target_, system_target_;
};

}  // namespace

Answer install_package(const std::string& zip_path, const InstallPlaces& places) {
    return PackageInstaller(zip_path, places).install();
}

}  // namespace installer::commands
