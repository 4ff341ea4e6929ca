#include "commands/release_commands.hpp"

#include <chrono>

#include "commands/release_trust.hpp"
#include "lib/product.hpp"

namespace installer::commands {

Answer trust_release(const Arguments& arguments, CallContext& context) {
    ReleaseTrust& trust = context.release_trust();
    // Without keys nothing is checked, and the page keeps what it parsed.
    if (!trust.enforced()) return Answer::resolve();
    const auto signature = arguments.optional_text("signature");
    // The installer's own data folder: a file another program keeps in the
    // shared data folder decides nothing here.
    const auto data = context.data_dir();
    const auto record_folder = data ? std::optional(*data / INSTALLER_FOLDER_NAME) : std::nullopt;
    const auto release = trust.trust(arguments.text("description"),
                                     signature ? std::optional<std::string_view>(*signature) : std::nullopt,
                                     record_folder, std::chrono::system_clock::now());
    if (!release) return Answer::reject(release.failure().text);
    Json answer{{"version", release->version}, {"path", release->path}, {"sha512", release->sha512}};
    if (release->size) answer["size"] = *release->size;
    return Answer::resolve(std::move(answer));
}

}  // namespace installer::commands
