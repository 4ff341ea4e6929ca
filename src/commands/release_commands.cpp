#include "commands/release_commands.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "commands/console_report.hpp"
#include "commands/release_description.hpp"
#include "commands/release_trust.hpp"
#include "platform/release_signature.hpp"
#include "product/product.hpp"

namespace installer::commands {

namespace {

// What a refused signature says of itself, for the maker's line: the key id
// it names (as minisign prints key ids) and the expiry its comment claims.
// Nothing of it is trusted; it only tells the maker which key and date to
// look at.
std::vector<std::string> signature_claims(const std::optional<std::string>& signature) {
    std::vector<std::string> claims;
    if (!signature) return claims;
    const auto claimed = platform::minisign_signature_claims(*signature);
    if (claimed.key_id) claims.push_back("key " + *claimed.key_id);
    if (claimed.trusted_comment) {
        constexpr std::string_view expires = "expires=";
        for (const auto& token : platform::trusted_comment_tokens(*claimed.trusted_comment)) {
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
        return Answer::reject(
            {"invalid latest-mac.yml: " + release.failure().text, platform::Failure::Kind::Unreadable});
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
