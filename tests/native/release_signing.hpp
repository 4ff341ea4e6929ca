#pragma once

// Release descriptions signed by the real minisign tool with the test key
// (tests/release-key), the way a maker signs them.

#include <filesystem>
#include <string>
#include <vector>

#include "commands/release_trust.hpp"
#include "download_call.hpp"
#include "package_test_support.hpp"

namespace installer::testing {

inline const std::filesystem::path test_release_key = std::filesystem::path(SOURCE_DIR) / "tests/release-key";
inline const std::string test_bundle_identifier = "com.marlow.sonara.installer";

// The public key line of a minisign public key file.
inline std::string public_key_line(const std::filesystem::path& file) {
    const std::string text = file_text(file);
    const auto start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
}

inline commands::TrustPolicy test_policy() {
    return {.public_keys = {public_key_line(test_release_key / "test.pub")}, .product = test_bundle_identifier};
}

struct SigningOptions {
    std::string trusted_comment = "expires=2099-01-01T00:00:00Z product=" + test_bundle_identifier;
    std::filesystem::path secret_key = test_release_key / "test.key";
    bool legacy = false;  // the "Ed" form, over the file itself
};

// Writes `description` into `folder` and answers its .minisig text.
inline std::string sign_description(const std::filesystem::path& folder, const std::string& description,
                                    const SigningOptions& options = {}) {
    const auto file = folder / "latest-mac.yml";
    write_text(file, description);
    std::vector<std::string> arguments{"-S",          "-s", options.secret_key.string(), "-m",
                                       file.string(), "-t", options.trusted_comment};
    if (options.legacy) arguments.push_back("-l");
    run_ok("minisign", arguments);
    return file_text(folder / "latest-mac.yml.minisig");
}

// A description as the maker's release script writes it.
inline std::string description_text(const std::string& version, const std::string& sha512,
                                    std::optional<std::uint64_t> size = std::nullopt,
                                    const std::string& path = "installer.zip") {
    std::string text = "version: " + version + "\npath: " + path + "\nsha512: " + sha512 + "\n";
    if (size) text += "size: " + std::to_string(*size) + "\n";
    return text + "releaseDate: '2026-12-01T10:00:00.000Z'\n";
}

}  // namespace installer::testing
