// A release description the maker's key signed, whatever it says: the
// first line of the input is the trusted comment, the rest the description.

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "commands/release_trust.hpp"
#include "fuzz_support.hpp"
#include "test_key_signer.hpp"

using namespace installer;

namespace {

const std::string test_key_folder = SOURCE_DIR "/tests/release-key";
constexpr std::string_view product = "com.marlow.sonara.installer";

std::string public_key_line() {
    std::ifstream in(test_key_folder + "/test.pub");
    std::string comment, line;
    std::getline(in, comment);
    std::getline(in, line);
    return line;
}

// The digits the description's top-level `size:` line gives, without
// leading zeros ("0" for zero); empty when there is no such line.
std::string signed_size_digits(std::string_view description) {
    for (std::size_t at = 0; at < description.size();) {
        const auto end = std::min(description.find('\n', at), description.size());
        auto line = description.substr(at, end - at);
        at = end + 1;
        // Lines the description's reader passes over.
        if (line.empty() || line.front() == ' ' || line.front() == '\t' || line.front() == '#' || line.front() == '-') {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1) != "size") {
            continue;
        }
        line.remove_prefix(colon + 1);
        const auto first = line.find_first_not_of(" \t'\"");
        if (first == std::string_view::npos) return "";
        line.remove_prefix(first);
        const auto digits = line.substr(0, line.find_first_not_of("0123456789"));
        const auto significant = digits.find_first_not_of('0');
        return significant == std::string_view::npos ? std::string(digits.empty() ? "" : "0")
                                                     : std::string(digits.substr(significant));
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TestKeySigner signer(test_key_folder + "/test.key");
    static const commands::TrustPolicy policy{.public_keys = {public_key_line()}, .product = std::string(product)};
    const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 18) + std::chrono::hours(5);

    const auto [comment, description] = fuzz::first_line_and_rest(fuzz::text_of(data, size));
    if (comment.ends_with('\r')) return 0;
    const std::string signature = signer.sign(description, comment);
    // A fresh installation every time: no release trusted before this one.
    static const auto record_folder =
        std::filesystem::temp_directory_path() / ("release-trust-fuzz." + std::to_string(::getpid()));
    std::error_code ignored;
    std::filesystem::remove_all(record_folder, ignored);
    std::filesystem::create_directories(record_folder, ignored);
    commands::ReleaseTrust trust(policy);
    const auto trusted = trust.trust(description, signature, record_folder, now);
    if (!trusted) {
        FUZZ_PROPERTY(!trust.package_size() && !trust.check_digest("").ok());
        return 0;
    }
    // The size the release is held to is the one signed, never a wrapped one.
    FUZZ_PROPERTY(trust.package_size() == trusted->size);
    if (trusted->size) FUZZ_PROPERTY(signed_size_digits(description) == std::to_string(*trusted->size));
    FUZZ_PROPERTY(trust.check_digest(trusted->sha512).ok());
    FUZZ_PROPERTY(!trusted->version.empty() && !trusted->path.empty());
    return 0;
}
