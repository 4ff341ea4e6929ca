#include "commands/release_trust.hpp"

#include <charconv>
#include <fstream>
#include <iostream>
#include <system_error>

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view refused = "release description refused: ";
constexpr std::string_view no_trusted_release = "no release description with a valid signature";

platform::Failure refusal(std::string_view reason) { return platform::Failure{std::string(refused) + std::string(reason)}; }

// "2027-01-31T00:00:00Z", the one form a release's expiry is written in.
std::optional<std::chrono::system_clock::time_point> utc_time(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
        if (error != std::errc() || end != text.data() + at + length || text[at] == '+' || text[at] == '-') {
            return std::nullopt;
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

// What the trusted comment says about where and until when the release
// holds; fails with the refusal text when it does not hold here and now.
platform::Outcome<void> check_comment(std::string_view comment, std::string_view product,
                                      std::chrono::system_clock::time_point now) {
    const auto tokens = platform::trusted_comment_tokens(comment);
    if (!tokens) return refusal("its trusted comment names a field twice");
    if (const auto expires = tokens->find("expires"); expires != tokens->end()) {
        const auto until = utc_time(expires->second);
        if (!until) return refusal("its expiry \"" + expires->second + "\" is not a UTC time");
        if (now >= *until) return platform::Failure{"release description expired"};
    }
    if (const auto named = tokens->find("product"); named != tokens->end() && named->second != product) {
        return refusal("it is signed for another product (" + named->second + ")");
    }
    return {};
}

std::optional<std::string> read_recorded_version(const fs::path& file) {
    std::ifstream in(file);
    std::string version;
    if (!in || !std::getline(in, version) || version.empty()) return std::nullopt;
    return version;
}

// Written beside and renamed over, so a crash leaves the old record or the new.
void record_version(const fs::path& folder, const std::string& version) {
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path file = folder / highest_trusted_version_file;
    const fs::path fresh = fs::path(file).concat(".new");
    {
        std::ofstream out(fresh, std::ios::trunc);
        out << version << '\n';
        if (!out.flush()) error = std::make_error_code(std::errc::io_error);
    }
    if (!error) fs::rename(fresh, file, error);
    if (error) {
        fs::remove(fresh, error);
        std::cout << "could not record the trusted release version in " << folder << ": " << error.message()
                  << std::endl;
    }
}

}  // namespace

ReleaseTrust::ReleaseTrust(const TrustPolicy& policy)
    : enforced_(!policy.public_keys.empty()), product_(policy.product) {
    for (const auto& text : policy.public_keys) {
        if (auto key = platform::parse_minisign_public_key(text)) {
            keys_.push_back(*key);
        } else {
            unusable_keys_.push_back(text);
        }
    }
}

platform::Outcome<void> ReleaseTrust::check_not_older(const ReleaseDescription& release,
                                                      const std::optional<fs::path>& data_dir) const {
    if (!data_dir) return {};
    const auto recorded = read_recorded_version(*data_dir / highest_trusted_version_file);
    if (!recorded || compare_versions(release.version, *recorded) >= 0) return {};
    return refusal("version " + release.version + " is older than " + *recorded +
                   ", which this installer already trusted");
}

platform::Outcome<ReleaseDescription> ReleaseTrust::trust(std::string_view description,
                                                          std::optional<std::string_view> signature,
                                                          const std::optional<fs::path>& data_dir,
                                                          std::chrono::system_clock::time_point now) {
    if (!signature) return refusal("it has no signature");
    const auto verified = platform::verify_minisign(description, *signature, keys_);
    if (!verified) return refusal(verified.failure().text);
    if (auto holds = check_comment(verified->trusted_comment, product_, now); !holds) return std::move(holds).failure();
    auto release = read_release_description(description);
    if (!release) return refusal(release.failure().text);
    auto& accepted = release.value();

    std::lock_guard lock(mutex_);
    if (auto newer = check_not_older(accepted, data_dir); !newer) return std::move(newer).failure();
    if (data_dir) {
        const auto recorded = read_recorded_version(*data_dir / highest_trusted_version_file);
        if (!recorded || compare_versions(accepted.version, *recorded) > 0) record_version(*data_dir, accepted.version);
    }
    trusted_ = accepted;
    return accepted;
}

platform::Outcome<void> ReleaseTrust::check_package_url(std::string_view url) const {
    if (!enforced_) return {};
    std::lock_guard lock(mutex_);
    if (!trusted_) return platform::Failure{std::string(no_trusted_release)};
    const std::string_view path = trusted_->path;
    // An absolute location is used as signed; a relative one on whichever
    // update server the page tries.
    const bool named = path.starts_with("http")
                           ? url == path
                           : url.ends_with(path.starts_with('/') ? std::string(path) : "/" + std::string(path));
    if (named) return {};
    return platform::Failure{"the package URL " + std::string(url) + " is not the signed release's " + std::string(path)};
}

platform::Outcome<void> ReleaseTrust::check_digest(std::string_view sha512) const {
    if (!enforced_) return {};
    std::lock_guard lock(mutex_);
    if (!trusted_) return platform::Failure{std::string(no_trusted_release)};
    if (trusted_->sha512 == sha512) return {};
    return platform::Failure{"the package's digest is not the signed release's"};
}

std::optional<std::uint64_t> ReleaseTrust::package_size() const {
    if (!enforced_) return std::nullopt;
    std::lock_guard lock(mutex_);
    return trusted_ ? trusted_->size : std::nullopt;
}

}  // namespace installer::commands
