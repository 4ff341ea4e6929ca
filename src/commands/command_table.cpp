/*
 * Ties each command name to its arguments, run mode and handler. Arguments are checked in the
 * order listed, so that order decides which error a call with several bad ones gets. A key must be
 * spelled as its handler asks for it, since looking up an unlisted key throws.
 */
#include "commands/dispatcher.hpp"
#include "commands/download_command.hpp"
#include "commands/fs_commands.hpp"
#include "commands/package_commands.hpp"
#include "commands/release_commands.hpp"
#include "commands/system_commands.hpp"

namespace installer::commands {

std::span<const CommandSpec> command_table() {
    using enum ArgType;
    using enum RunMode;
    // Static because the returned span only points at the elements; the vector is built once, on
    // the first call.
    static const std::vector<CommandSpec> table{
        {"fs_mkdir", {{"path", Text}, {"recursive", OptionalBoolean}}, Inline, fs_mkdir},
        {"fs_remove", {{"dir", Text}}, Inline, fs_remove},
        {"get_system_info", {}, Inline, get_system_info},
        {"machine_uid", {}, Inline, machine_uid},
        {"trust_release",
         {{"description", Text}, {"signature", OptionalText}, {"url", OptionalText}},
         Inline,
         trust_release},
        {"download",
         {{"url", Text},
          {"filePath", Text},
          {"headers", HeaderMap},
          {"body", OptionalText},
          {"noProxy", OptionalBoolean},
          {"onProgress", Channel},
          {"resume", OptionalText}},
         Task,
         download},
        {"verify_file", {{"filepath", Text}, {"sha512", Text}}, Task, verify_file},
        {"install_mac", {{"zipPath", Text}}, Task, install_mac},
        {"mac_open_app", {{"path", Text}, {"lang", Text}}, Inline, mac_open_app},
        {"get_system_proxy", {}, Inline, get_system_proxy},
    };
    return table;
}

}  // namespace installer::commands
