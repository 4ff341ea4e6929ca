#pragma once

// The one release this process may download, check and install: the one
// whose description verified against a maker's key. Kept natively, so no
// state the page reaches can put an unsigned package on the machine.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/release_description.hpp"
#include "platform/release_signature.hpp"

namespace installer::commands {

struct TrustPolicy {
    // Public keys as `minisign -G` writes them; more than one while a key is
    // being replaced. None: releases are taken unsigned, as they always were.
    std::vector<std::string> public_keys;
    // The bundle identifier a trusted comment's `product=` must name.
    std::string product;
};

class ReleaseTrust {
public:
    explicit ReleaseTrust(const TrustPolicy& policy);

    bool enforced() const { return enforced_; }
    // Keys of the policy that are not minisign public keys (left out).
    const std::vector<std::string>& unusable_keys() const { return unusable_keys_; }

    // Checks a description and its detached signature; on success it becomes
    // the trusted release. The highest version trusted so far is kept in
    // `data_dir` so an older one is refused later, across runs. The failure
    // says which check refused.
    platform::Outcome<ReleaseDescription> trust(std::string_view description,
                                                std::optional<std::string_view> signature,
                                                const std::optional<std::filesystem::path>& data_dir,
                                                std::chrono::system_clock::time_point now);

    // Fails, saying why, when a package may not be downloaded from `url`.
    platform::Outcome<void> check_package_url(std::string_view url) const;
    // Fails, saying why, when a package with this digest may not be accepted.
    platform::Outcome<void> check_digest(std::string_view sha512) const;
    // The most bytes the trusted package may have, when the release says.
    std::optional<std::uint64_t> package_size() const;

private:
    platform::Outcome<void> check_not_older(const ReleaseDescription& release,
                                            const std::optional<std::filesystem::path>& data_dir) const;

    std::vector<platform::MinisignPublicKey> keys_;
    std::vector<std::string> unusable_keys_;
    bool enforced_;
    std::string product_;
    mutable std::mutex mutex_;
    std::optional<ReleaseDescription> trusted_;
};

// The file in the installer's data folder that holds the highest version trusted.
inline constexpr std::string_view highest_trusted_version_file = "highest-trusted-release";

}  // namespace installer::commands
