#include "commands/release_commands.hpp"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "commands/console_report.hpp"
#include "commands/release_description.hpp"
#include "commands/release_trust.hpp"
#include "product/product.hpp"
#include "platform/file_digest.hpp"
#include "platform/release_signature.hpp"

namespace installer::commands {

namespace {

// What a refused signature says of itself, for the maker's line: the key id
// it names (as minisign prints key ids) and the expiry its comment claims.
// Nothing of it is trusted; it only tells the maker which key and date to
// look at.
std::vector<std::string> signature_claims(const std::optional<std::string>& signature) {
    std::vector<std::string> claims;
    if (!signature) return claims;
    std::istringstream text(*signature);
    std::string untrusted, signature_line, comment_line;
    std::getline(text, untrusted);
    std::getline(text, signature_line);
    std::getline(text, comment_line);
    for (auto* line : {&signature_line, &comment_line}) {
        if (!line->empty() && line->back() == '\r') line->pop_back();
    }
    if (const auto bytes = platform::base64_decode(signature_line); bytes && bytes->size() >= 10) {
        std::string id;
        for (std::size_t at = 10; at-- > 2;) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>((*bytes)[at]));
            id += hex;
        }
        claims.push_back("key " + id);
    }
    constexpr std::string_view comment_prefix = "trusted comment: ";
    if (comment_line.starts_with(comment_prefix)) {
        const std::string_view comment = std::string_view(comment_line).substr(comment_prefix.size());
        constexpr std::string_view expires = "expires=";
        for (const auto& token : platform::trusted_comment_tokens(comment)) {
            if (token.starts_with(expires)) claims.push_back("expires " + token.substr(expires.size()));
        }
    }
    return claims;
}

}  // namespace

Answer trust_release(const Arguments& arguments, CallContext& context) {
    const std::string& description = arguments.text("description");
    // What is no release description at all (a portal page served with
    // status 200, say) is no one's to trust or refuse: the page moves on to
    // the next server, and no refusal line is written.
    auto release = read_release_description(description);
    if (!release) {
        return Answer::reject({"invalid latest-mac.yml: " + release.failure().text, platform::Failure::Kind::Unreadable});
    }
    ReleaseTrust& trust = context.release_trust();
    if (trust.enforced()) {
        const auto signature = arguments.optional_text("signature");
        // The installer's own data folder: a file another program keeps in the
        // shared data folder decides nothing here.
        const auto data = context.data_dir();
        const auto record_folder = data ? std::optional(*data / INSTALLER_FOLDER_NAME) : std::nullopt;
        release = trust.trust(description, signature ? std::optional<std::string_view>(*signature) : std::nullopt,
                              record_folder, std::chrono::system_clock::now());
        if (!release) {
            // A refusal is seen where the installer runs, not only in the reports at the maker's servers.
            auto details = signature_claims(signature);
            if (const auto url = arguments.optional_text("url")) details.push_back(*url);
            report_on_console(release.failure().text, details);
            return Answer::reject(release.failure());
        }
    }
    Json answer{{"version", release->version}, {"path", release->path}, {"sha512", release->sha512}};
    if (release->size) answer["size"] = *release->size;
    return Answer::resolve(std::move(answer));
}

}  // namespace installer::commands
