#pragma once

// The one release this process may download, check and install: the one
// whose description verified against a maker's key. Kept natively, so no
// state the page reaches can put an unsigned package on the machine.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/release_description.hpp"
#include "commands/release_version.hpp"
#include "platform/release_signature.hpp"

namespace installer::commands {

struct TrustPolicy {
    // Public keys as `minisign -G` writes them; more than one while a key is
    // being replaced. None: releases are taken unsigned, as they always were.
    std::vector<std::string> public_keys;
    // The bundle identifier a trusted comment's `product=` must name.
    std::string product;
    // The oldest release trusted where no newer one was trusted before (a
    // first run): the build setting release_minimum_version. A text that is
    // not a version refuses every release.
    std::string minimum_version = "0";
};

// Whether a verified trusted comment lets the release be used here and now.
// The comment is blank-separated `key=value` tokens: exactly one
// `expires=` (an RFC 3339 time) and at most one `product=`, which must be
// `product`; anything else is refused. The failure is the refusal's text.
platform::Outcome<void> check_trusted_comment(std::string_view comment, std::string_view product,
                                              std::chrono::system_clock::time_point now);

// An RFC 3339 date and time ("2027-01-31T00:00:00Z", "2027-01-31T01:00:00.5+01:00")
// as seconds since the epoch, any year from 0000 to 9999; fractions of a
// second are dropped. nullopt for any other text.
std::optional<std::chrono::sys_seconds> rfc3339_time(std::string_view text);

class ReleaseTrust {
public:
    explicit ReleaseTrust(const TrustPolicy& policy);

    bool enforced() const { return enforced_; }
    // Keys of the policy that are not minisign public keys (left out).
    const std::vector<std::string>& unusable_keys() const { return unusable_keys_; }

    // Checks a description and its detached signature; on success it becomes
    // the trusted release. No release older than the build's minimum, the
    // version recorded in `record_folder` (the installer's own data folder)
    // or one already seen in this process is trusted; a newer one is
    // recorded first, and one that cannot be recorded is refused. The
    // failure says which check refused.
    platform::Outcome<ReleaseDescription> trust(std::string_view description, std::optional<std::string_view> signature,
                                                const std::optional<std::filesystem::path>& record_folder,
                                                std::chrono::system_clock::time_point now);

    // Fails, saying why, when a package may not be downloaded from `url`:
    // only the signed release's, on one of `update_servers` when relative.
    platform::Outcome<void> check_package_url(std::string_view url, std::span<const std::string> update_servers) const;
    // Fails, saying why, when a package with this digest may not be accepted.
    platform::Outcome<void> check_digest(std::string_view sha512) const;
    // The most bytes the trusted package may have, when the release says.
    std::optional<std::uint64_t> package_size() const;

private:
    platform::Outcome<void> check_floor(const Version& version,
                                        const std::optional<std::filesystem::path>& record_folder);

    std::vector<platform::MinisignPublicKey> keys_;
    std::vector<std::string> unusable_keys_;
    bool enforced_;
    std::string product_;
    platform::Outcome<Version> minimum_;
    mutable std::mutex mutex_;
    // The highest version seen validly signed in this process: the floor
    // even when the record on disk is lost or cannot be written.
    std::optional<Version> seen_;
    std::optional<ReleaseDescription> trusted_;
};

}  // namespace installer::commands
