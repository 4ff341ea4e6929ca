// release-facts: what the maker's release scripts ask of a release feed,
// answered by the installer's own description reader, version order and
// signature check, so a script never takes a feed an installer refuses nor
// orders two versions differently from it.
//
//   release-facts describe FILE              the description's fields, as JSON
//   release-facts check-version VERSION      fails unless the installer can order VERSION
//   release-facts compare A B                -1, 0 or 1 in the installer's order
//   release-facts signature FILE SIG CONFIG  the signature as installers built with CONFIG see it, as JSON
//
// A refusal is one line on standard error and exit status 1, in the
// installer's words; a misuse exits with 2.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/release_description.hpp"
#include "commands/release_trust.hpp"
#include "commands/release_version.hpp"
#include "platform/outcome.hpp"
#include "platform/release_signature.hpp"

namespace {

using installer::platform::Failure;
using installer::platform::Outcome;
using Json = nlohmann::ordered_json;

constexpr std::string_view usage =
    "usage: release-facts describe FILE | check-version VERSION | compare A B | signature FILE SIG CONFIG\n";

Outcome<std::string> file_text(const std::string& path) {
    std::error_code error;
    std::ifstream file(path, std::ios::binary);
    if (!std::filesystem::is_regular_file(path, error) || !file) return Failure{"cannot read " + path};
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return Failure{"cannot read " + path};
    return text;
}

Json describe(const installer::commands::ReleaseDescription& release) {
    Json facts{{"version", release.version}, {"path", release.path}, {"sha512", release.sha512}};
    if (release.size) facts["size"] = *release.size;
    return facts;
}

// The keys and product of a build settings file, read the way its installers
// are built with them: an entry that is no minisign public key trusts nothing.
struct SettingsTrust {
    std::vector<installer::platform::MinisignPublicKey> keys;
    std::string product;
};

Outcome<SettingsTrust> settings_trust(const std::string& path) {
    auto text = file_text(path);
    if (!text) return Failure{"cannot read the settings " + path};
    const Json settings = Json::parse(*text, nullptr, false);
    if (!settings.is_object()) return Failure{"the settings " + path + " are not a JSON object"};
    SettingsTrust trust;
    if (const auto keys = settings.find("release_public_keys"); keys != settings.end() && keys->is_array()) {
        for (const auto& key : *keys) {
            if (!key.is_string()) continue;
            if (auto parsed = installer::platform::parse_minisign_public_key(key.get<std::string>())) {
                trust.keys.push_back(*parsed);
            }
        }
    }
    if (const auto product = settings.find("bundle_identifier"); product != settings.end() && product->is_string()) {
        trust.product = product->get<std::string>();
    }
    return trust;
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The first value a trusted comment gives `key=`; where it gives more, the
// comment's check refuses it anyway.
std::optional<std::string> comment_field(const std::optional<std::string>& comment, std::string_view key) {
    if (!comment) return std::nullopt;
    for (const auto& token : installer::platform::trusted_comment_tokens(*comment)) {
        if (token.size() > key.size() && token.starts_with(key) && token[key.size()] == '=') {
            return token.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

Outcome<Json> signature(const std::string& description_path, const std::string& signature_path,
                        const std::string& settings_path) {
    auto description = file_text(description_path);
    if (!description) return std::move(description).failure();
    auto signature_file = file_text(signature_path);
    if (!signature_file) return std::move(signature_file).failure();
    auto trust = settings_trust(settings_path);
    if (!trust) return std::move(trust).failure();

    const auto claims = installer::platform::minisign_signature_claims(*signature_file);
    Json trusted_ids = Json::array();
    bool trusted = false;
    for (const auto& key : trust->keys) {
        trusted_ids.push_back(installer::platform::key_id_text(key.key_id));
        trusted = trusted || (claims.key_id && trusted_ids.back() == *claims.key_id);
    }
    const auto verified = installer::platform::verify_minisign(*description, *signature_file, trust->keys);
    // Once verified the comment is the signed one; before, only what the file claims.
    const auto comment = verified ? std::optional(verified->trusted_comment) : claims.trusted_comment;
    const auto expires = comment_field(comment, "expires");
    const auto expires_at = expires ? installer::commands::rfc3339_time(*expires) : std::nullopt;
    std::optional<std::string> comment_problem;
    if (!comment) {
        comment_problem = "the signature is not in the minisign format";
    } else if (auto holds = installer::commands::check_trusted_comment(*comment, trust->product,
                                                                       std::chrono::system_clock::now());
               !holds) {
        comment_problem = holds.failure().text;
    }
    return Json{{"key_id", text_or_null(claims.key_id)},
                {"trusted_key_ids", trusted_ids},
                {"trusted", trusted},
                {"signature_problem", verified ? Json(nullptr) : Json(verified.failure().text)},
                {"comment", text_or_null(comment)},
                {"expires", text_or_null(expires)},
                {"expires_at", expires_at ? Json(expires_at->time_since_epoch().count()) : Json(nullptr)},
                {"product", text_or_null(comment_field(comment, "product"))},
                {"bundle_identifier", trust->product},
                {"comment_problem", text_or_null(comment_problem)}};
}

// What the command prints on success; its failure is the refusal's text.
Outcome<std::string> answer(const std::vector<std::string>& words) {
    const auto& command = words[0];
    if (command == "describe" && words.size() == 2) {
        auto text = file_text(words[1]);
        if (!text) return std::move(text).failure();
        auto release = installer::commands::read_release_description(*text);
        if (!release) {
            return Failure{"invalid " + std::filesystem::path(words[1]).filename().string() + ": " +
                           release.failure().text};
        }
        return describe(*release).dump();
    }
    if (command == "check-version" && words.size() == 2) {
        if (auto parsed = installer::commands::parse_version(words[1]); !parsed) return std::move(parsed).failure();
        return std::string();
    }
    if (command == "compare" && words.size() == 3) {
        auto left = installer::commands::parse_version(words[1]);
        if (!left) return std::move(left).failure();
        auto right = installer::commands::parse_version(words[2]);
        if (!right) return std::move(right).failure();
        const auto order = *left <=> *right;
        return std::string(order < 0 ? "-1" : order > 0 ? "1" : "0");
    }
    if (command == "signature" && words.size() == 4) {
        auto facts = signature(words[1], words[2], words[3]);
        if (!facts) return std::move(facts).failure();
        return facts->dump();
    }
    return Failure{std::string(usage)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::cerr << usage;
        return 2;
    }
    const auto result = answer(words);
    if (!result) {
        const bool misuse = result.failure().text == usage;
        std::cerr << result.failure().text << (misuse ? "" : "\n");
        return misuse ? 2 : 1;
    }
    if (!result->empty()) std::cout << *result << '\n';
    return 0;
}
