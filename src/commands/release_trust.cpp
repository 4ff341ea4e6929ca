/*
 * Decides which signed release may be installed and holds it for the package checks that follow.
 * ReleaseTrust::trust() checks the signature first, then the expiry and product in the trusted
 * comment, and only then reads the description and tests its version against the floors. A
 * description that passes all of this is stored in trusted_, under mutex_. The URL and digest
 * checks compare against that stored release and fail until one exists. Without public keys in the
 * policy, they ask for no signed release.
 */
#include "commands/release_trust.hpp"

#include <algorithm>
#include <charconv>

#include "commands/package_source.hpp"
#include "commands/trusted_release_record.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view refused = "release description refused: ";
constexpr std::string_view no_trusted_release = "no release description with a valid signature";

// Marks a failure as a refusal by its prefix. A missing or past expiry is returned without it, as
// a plain failure.
platform::Failure refusal(std::string_view reason) {
    return platform::Failure{std::string(refused) + std::string(reason)};
}

// Exactly `length` decimal digits at `at` (no sign), within `limit`.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t length, int limit) {
    // Tested first because substr would cut the piece short, or throw when `at` lies past the end.
    if (at + length > text.size()) return std::nullopt;
    const auto piece = text.substr(at, length);
    // from_chars alone would take "-1" and would stop quietly at the first character that is no
    // digit.
    if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int value = 0;
    std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (value > limit) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::chrono::sys_seconds> rfc3339_time(std::string_view text) {
    using namespace std::chrono;
    // The shortest form is 19 characters of date and time plus "Z", so 20 keeps every fixed index
    // below, up to text[19], in range.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits_at(text, 0, 4, 9999), month = digits_at(text, 5, 2, 12), day = digits_at(text, 8, 2, 31);
    // A leap second (60) is taken as the first second of the next minute.
    const auto hour = digits_at(text, 11, 2, 23), minute = digits_at(text, 14, 2, 59),
               second = digits_at(text, 17, 2, 60);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // The digit checks let through month 00, day 00 and dates such as 2027-02-30; ok() turns them
    // away.
    if (!date.ok()) return std::nullopt;
    std::size_t at = 19;
    if (text[at] == '.') {
        const auto fraction_end = text.find_first_not_of("0123456789", at + 1);
        // A point needs at least one digit after it, and a zone must still follow the digits.
        if (fraction_end == at + 1 || fraction_end == std::string_view::npos) return std::nullopt;
        at = fraction_end;
    }
    seconds offset{0};
    const auto zone = text.substr(at);
    if (zone != "Z" && zone != "z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const auto offset_hours = digits_at(zone, 1, 2, 23), offset_minutes = digits_at(zone, 4, 2, 59);
        if (!offset_hours || !offset_minutes) return std::nullopt;
        // The offset is taken off the local time at the end: 01:00:00+01:00 becomes 00:00:00 UTC.
        offset = hours(*offset_hours) + minutes(*offset_minutes);
        if (zone[0] == '-') offset = -offset;
    }
    // Whole seconds and days: no year from 0000 to 9999 comes near the range.
    return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) - offset;
}

platform::Outcome<void> check_trusted_comment(std::string_view comment, std::string_view product,
                                              std::chrono::system_clock::time_point now) {
    std::vector<std::string> expiries, products;
    std::optional<std::string> unknown;
    // Tokens are collected before any is judged, so their order in the comment does not change
    // which failure is reported. Of several unknown tokens, the first is the one named.
    for (auto& token : platform::trusted_comment_tokens(comment)) {
        if (token.starts_with("expires=")) {
            expiries.push_back(token.substr(8));
        } else if (token.starts_with("product=")) {
            products.push_back(token.substr(8));
        } else if (!unknown) {
            unknown = std::move(token);
        }
    }
    // Without an expiry a signed description could be replayed for ever,
    // even once a fixed release has replaced it.
    if (expiries.empty()) return platform::Failure{"release description has no expiry"};
    if (expiries.size() > 1) return refusal("its trusted comment gives expires= more than once");
    if (products.size() > 1) return refusal("its trusted comment gives product= more than once");
    if (unknown) return refusal("its trusted comment has \"" + *unknown + "\", which is not expires= or product=");
    const auto until = rfc3339_time(expiries.front());
    if (!until) return refusal("its expiry \"" + expiries.front() + "\" is not an RFC 3339 time");
    // The expiry second itself already counts as expired: with an expiry of 00:00:00, a clock at
    // 23:59:59.9 passes and one at 00:00:00.0 does not.
    if (std::chrono::floor<std::chrono::seconds>(now) >= *until) {
        return platform::Failure{"release description expired"};
    }
    // A comment without product= passes for any product.
    if (!products.empty() && products.front() != product) {
        return refusal("it is signed for another product (" + products.front() + ")");
    }
    return {};
}

// Enforcement follows the policy's list and not the keys that parse, so a list of nothing but
// unusable keys still demands signed releases. An unusable minimum version is kept as a failure
// here and reported by check_floor().
ReleaseTrust::ReleaseTrust(const TrustPolicy& policy)
    : enforced_(!policy.public_keys.empty()),
      product_(policy.product),
      minimum_(parse_version(policy.minimum_version)) {
    for (const auto& text : policy.public_keys) {
        if (auto key = platform::parse_minisign_public_key(text)) {
            keys_.push_back(*key);
        } else {
            unusable_keys_.push_back(text);
        }
    }
}

// Tests the version against the build's minimum, the highest one seen in this process and the one
// on disk, in that order. The caller must hold mutex_, since seen_ is read and changed here.
platform::Outcome<void> ReleaseTrust::check_floor(const Version& version,
                                                  const std::optional<fs::path>& record_folder) {
    if (!minimum_) return refusal("the build's minimum release is not usable: " + minimum_.failure().text);
    if (version < *minimum_) {
        return refusal("version " + version.text + " is older than " + minimum_->text +
                       ", the oldest this installer takes");
    }
    if (seen_ && version < *seen_) {
        return refusal("version " + version.text + " is older than " + seen_->text +
                       ", a signed release already seen in this run");
    }
    // Raised before the disk is touched: if 2.1 passes here but cannot be recorded, 2.0 is still
    // refused later in this run.
    if (!seen_ || *seen_ < version) seen_ = version;
    // Nowhere to keep the floor: a later run could take an older release.
    if (!record_folder) return refusal("there is no data folder to record the highest release trusted in");
    auto recorded = read_trusted_release_record(*record_folder);
    if (!recorded) return refusal(recorded.failure().text);
    // An empty record means none has been kept yet; the version then goes on to be written as the
    // first.
    if (*recorded && version < **recorded) {
        return refusal("version " + version.text + " is older than " + (*recorded)->text +
                       ", which this installer already trusted");
    }
    // Older versions have returned above, so this is the equal case: the same release may be
    // trusted again without a new write.
    if (*recorded && !(**recorded < version)) return {};
    // Written before trust() sets trusted_, so a release that could not be recorded is not
    // accepted.
    if (auto written = write_trusted_release_record(*record_folder, version); !written) {
        return refusal(written.failure().text);
    }
    return {};
}

platform::Outcome<ReleaseDescription> ReleaseTrust::trust(std::string_view description,
                                                          std::optional<std::string_view> signature,
                                                          const std::optional<fs::path>& record_folder,
                                                          std::chrono::system_clock::time_point now) {
    if (!signature) return refusal("it has no signature");
    // The signature covers the whole description text, and the same text is parsed below, so the
    // fields used are the ones that were signed.
    const auto verified = platform::verify_minisign(description, *signature, keys_);
    if (!verified) return refusal(verified.failure().text);
    if (auto holds = check_trusted_comment(verified->trusted_comment, product_, now); !holds) {
        return std::move(holds).failure();
    }
    auto release = read_release_description(description);
    if (!release) return refusal(release.failure().text);
    const auto version = parse_version(release->version);
    if (!version) return refusal(version.failure().text);

    // The steps above use only members fixed at construction. From here one lock spans the floor
    // check and the assignment; otherwise a slower call with an older release could replace a
    // newer one accepted in between.
    std::lock_guard lock(mutex_);
    // A refusal leaves an earlier trusted release in place.
    if (auto floor = check_floor(*version, record_folder); !floor) return std::move(floor).failure();
    trusted_ = release.value();
    return std::move(release).value();
}

platform::Outcome<void> ReleaseTrust::check_package_url(std::string_view url,
                                                        std::span<const std::string> update_servers) const {
    // With no signed path to hold the URL against, the source check gets only the URL and the
    // servers.
    if (!enforced_) return check_package_source(url, std::nullopt, update_servers);
    std::lock_guard lock(mutex_);
    if (!trusted_) return platform::Failure{std::string(no_trusted_release)};
    return check_package_source(url, trusted_->path, update_servers);
}

platform::Outcome<void> ReleaseTrust::check_digest(std::string_view sha512) const {
    if (!enforced_) return {};
    std::lock_guard lock(mutex_);
    if (!trusted_) return platform::Failure{std::string(no_trusted_release)};
    // Compared as text, so the caller must write the digest in the same encoding and letter case
    // as the description.
    if (trusted_->sha512 == sha512) return {};
    return platform::Failure{"the package's digest is not the signed release's"};
}

// Empty in three cases the caller cannot tell apart: no enforcement, no trusted release yet, or a
// release that gives no size.
std::optional<std::uint64_t> ReleaseTrust::package_size() const {
    if (!enforced_) return std::nullopt;
    std::lock_guard lock(mutex_);
    return trusted_ ? trusted_->size : std::nullopt;
}

}  // namespace installer::commands
