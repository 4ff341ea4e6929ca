#include "commands/package_install.hpp"

#include <string.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "commands/disk_room.hpp"
#include "commands/package_listing.hpp"
#include "commands/staging_folder.hpp"
#include "commands/tree_removal.hpp"
#include "platform/background_run.hpp"
#include "platform/operand_guard.hpp"
#include "platform/os_error.hpp"
#include "platform/process_runner.hpp"
#include "product/product.hpp"
#include "utils/utf8.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

using ArchiverRun = platform::Outcome<platform::CapturedRun>;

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

std::string describe_removal_error(const platform::Failure& failure) {
    const char* name = ::strerrorname_np(failure.os_error);
    return std::string("Error { kind: ") + (name ? name : "Other") + ", message: " + debug_quoted(failure.text) + " }";
}

std::string decoded_output(const std::string& bytes, const char* replacement) {
    return utils::is_valid_utf8(bytes) ? bytes : replacement;
}

// Not run: the new copy was shown not to fit.
struct NoRoom {};

// One archiver run into one folder, and whether that folder's file system
// was full when the run failed.
struct Attempt {
    std::variant<platform::CapturedRun, platform::Failure, NoRoom> run;
    bool disk_full = false;
};

std::string run_report(const platform::CapturedRun& run) {
    return "code: " + std::to_string(run.status.code.value_or(-1)) +
           ", stdout: " + decoded_output(run.standard_output, "unzip error stdout to utf8") +
           ", stderr: " + decoded_output(run.standard_error, "unzip error stderr to utf8");
}

// The archiver's own words on a full disk are not the system's, so the
// system's text follows its report.
std::string run_report(const Attempt& attempt) {
    const std::string no_room = platform::os_error_text(ENOSPC);
    if (std::holds_alternative<NoRoom>(attempt.run)) return no_room;
    return run_report(std::get<platform::CapturedRun>(attempt.run)) + (attempt.disk_full ? " " + no_room : "");
}

// An archiver run, or an attempt's, that ran and ended well.
bool succeeded(const ArchiverRun& run) { return run && run->status.success(); }

bool succeeded(const Attempt& attempt) {
    const auto* finished = std::get_if<platform::CapturedRun>(&attempt.run);
    return finished && finished->status.success();
}

// Why an attempt ended the installation: its archiver could not run at all,
// or the listing refused the package.
const platform::Failure* stopped(const Attempt& attempt) { return std::get_if<platform::Failure>(&attempt.run); }

// No room left for a block or for a file's entry.
bool is_out_of_space(const fs::path& folder) {
    struct statvfs facts {};
    if (::statvfs(folder.c_str(), &facts) != 0) return false;
    return facts.f_bavail == 0 || (facts.f_files > 0 && facts.f_favail == 0);
}

bool is_real_directory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// Renames `from` to `to`. A folder present in both is merged and a file
// replaces the one there, as the archiver's "-y" does in place.
bool move_into_place(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    const bool in_the_way = errno == ENOTEMPTY || errno == EEXIST;
    if (!in_the_way || !is_real_directory(from) || !is_real_directory(to)) return false;
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) return false;
    for (const auto& entry : entries) {
        if (!move_into_place(entry, to / entry.filename())) return false;
    }
    return true;
}

std::string bundle_name() { return std::string(PRODUCT_NAME) + ".app"; }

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
        // Read as an option it would do whatever the archiver's options do.
        if (auto checked = platform::check_operand("path", zip_path_); !checked) {
            return Answer::reject(checked.failure());
        }
        // The listing runs alongside the first unpacking, which stays in its
        // private staging folder until the listing has vouched for the package.
        listing_.emplace(archiver_request({"l", "-slt", "--", zip_path_}));
        if (!listing_->started()) return Answer::reject(listing_->result().failure());

        const Attempt first = unpack_into(system_folder_, system_target_);
        if (const auto* failure = stopped(first)) return Answer::reject(*failure);
        if (succeeded(first)) return Answer::resolve(system_target_.string());

        const Attempt second = unpack_into(user_folder_, user_target_);
        if (const auto* failure = stopped(second)) return Answer::reject(*failure);
        if (succeeded(second)) return Answer::resolve(user_target_.string());

        // Room made anywhere would serve: a full disk in either folder is the user's to clear.
        const bool no_room = first.disk_full || second.disk_full;
        return Answer::reject(
            platform::Failure{.text = "Applications: " + run_report(first) + ",\n " + run_report(second),
                              .kind = no_room ? platform::Failure::Kind::DiskFull : platform::Failure::Kind::Plain});
    }

private:
    platform::ProcessRequest archiver_request(std::vector<std::string> arguments) const {
        // An unpacking nobody waits for any more only fills the disk.
        return {.program = archiver_.string(),
                .arguments = std::move(arguments),
                .extra_environment = {},
                .ends_with_us = true};
    }

    // Only the bundle is unpacked, whatever else the package holds.
    ArchiverRun unpack_bundle(const fs::path& output) const {
        return platform::run_captured(
            archiver_request({"x", "-y", "-o" + output.string(), "--", zip_path_, bundle_name()}));
    }

    // Waits for the listing where its answer is first needed: before anything
    // the user sees is touched. The refusal text when the package cannot be
    // read or has no bundle at its top.
    const platform::Outcome<void>& listing_verdict() {
        if (!verdict_) verdict_ = judge_listing(listing_->result());
        return *verdict_;
    }

    platform::Outcome<void> judge_listing(const ArchiverRun& run) {
        if (!run) return run.failure();
        if (!run->status.success()) return platform::Failure{"the package cannot be read: " + run_report(*run)};
        auto listed = parse_package_listing(run->standard_output);
        if (!listed) return platform::Failure{"the package cannot be read: " + listed.failure().text};
        contents_ = std::move(listed).value();
        if (!contents_.has_top_level_folder(bundle_name())) {
            return platform::Failure{"the package holds no " + debug_quoted(bundle_name()) + " at its top"};
        }
        std::vector<std::string> left_out;
        for (const auto& name : contents_.top_level_names) {
            if (name != bundle_name()) left_out.push_back(name);
        }
        if (!left_out.empty()) std::cout << "left out of the installation: " << quoted_list(left_out) << std::endl;
        return {};
    }

    // Both folders lose their old copy whichever one receives the new one;
    // `keep` is a copy already overwritten in place by the new one.
    void remove_old_copies(const fs::path& keep = {}) const {
        for (const auto& old_copy : {user_target_, system_target_}) {
            if (old_copy == keep) continue;
            if (const auto removed = remove_tree(old_copy.string()); !removed) {
                std::cout << "remove applications " << debug_quoted(old_copy.string()) << " , "
                          << describe_removal_error(removed.failure()) << std::endl;
            }
        }
    }

    Attempt unpack_into(const fs::path& folder, const fs::path& target) {
        // A folder made for the new copy is one the user sees.
        if (!is_real_directory(folder)) {
            if (const auto& verdict = listing_verdict(); !verdict) return {verdict.failure()};
        }
        std::error_code error;
        fs::create_directories(folder, error);
        StagingFolder::remove_abandoned_in(folder);
        auto made = StagingFolder::create_in(folder);
        if (!made) {
            // Whatever comes next writes where the user sees it.
            if (const auto& verdict = listing_verdict(); !verdict) return {verdict.failure()};
            if (made.failure().os_error == ENOSPC) return replace_in_place(folder, target, {NoRoom{}, true});
            // Nowhere to stage: the archiver meets the folder itself and its
            // report says why it cannot write there.
            ArchiverRun run = unpack_bundle(folder);
            if (succeeded(run)) remove_old_copies(target);
            return finished(std::move(run), folder);
        }

        std::optional<StagingFolder> staging(std::move(made).value());
        ArchiverRun run = unpack_bundle(staging->path());
        // Whatever the unpacking did stays in the staging folder, which goes
        // with it, when the listing refuses the package.
        if (const auto& verdict = listing_verdict(); !verdict) return {verdict.failure()};
        if (!succeeded(run)) {
            Attempt staged = finished(std::move(run), folder);
            // The old copy and the new one do not fit side by side: the old
            // one has to make room, as it would without staging.
            if (!staged.disk_full || !fs::exists(fs::symlink_status(target, error))) return staged;
            staging.reset();
            return replace_in_place(folder, target, std::move(staged));
        }
        remove_old_copies();
        if (move_into_place(staging->path() / bundle_name(), target)) return {std::move(run).value()};

        // Something in the way cannot be replaced by a rename (an old copy that
        // could not be removed, a file where a folder goes): unpack over it in
        // place instead, as the archiver alone would.
        staging.reset();
        return finished(unpack_bundle(folder), folder);
    }

    // The working copy makes room only for a new one shown to fit in it;
    // otherwise it stays, and the attempt fails as `without_room`.
    Attempt replace_in_place(const fs::path& folder, const fs::path& target, Attempt without_room) const {
        if (!fits_after_removing(contents_.size_of(bundle_name()), folder, target)) return without_room;
        remove_old_copies();
        return finished(unpack_bundle(folder), folder);
    }

    // Whether the disk was full is only true while the failed run's leftovers
    // are still there, so it is read before anything is cleared away.
    static Attempt finished(ArchiverRun run, const fs::path& folder) {
        if (!run) return {std::move(run).failure()};
        const bool failed_run = !succeeded(run);
        return {std::move(run).value(), failed_run && is_out_of_space(folder)};
    }

    std::string zip_path_;
    fs::path archiver_;
    fs::path user_folder_, system_folder_;
    fs::path user_target_, system_target_;
    std::optional<platform::BackgroundRun> listing_;
    std::optional<platform::Outcome<void>> verdict_;
    PackageListing contents_;  // read from the listing once it has ended
};

}  // namespace

Answer install_package(const std::string& zip_path, const InstallPlaces& places) {
    return PackageInstaller(zip_path, places).install();
}

}  // namespace installer::commands
