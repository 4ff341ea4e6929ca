#pragma once

// Running the `download` command the way the page calls it, for tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "test_context.hpp"

namespace installer::testing {

struct DownloadOutcome {
    std::optional<std::string> error;  // the rejection text; nothing when it resolved
    std::vector<Json> progress;        // every message on the channel, in order
};

inline Json download_args(const std::string& url, const std::filesystem::path& file, Json headers = Json::object()) {
    return {{"url", url},
            {"filePath", file.string()},
            {"headers", std::move(headers)},
            {"onProgress", {{"__channel__", 7}}}};
}

// The origin and folder of a URL: "http://host:port/a/b.zip" -> "http://host:port/a".
inline std::string folder_of_url(const std::string& url) { return url.substr(0, url.rfind('/')); }

// Suites about the transfer itself download into their own folder from their
// own server: unless the context says otherwise, those are the download's scope.
inline DownloadOutcome run_download_command(const Json& args,
                                            std::shared_ptr<TestContext> context = std::make_shared<TestContext>()) {
    if (!context->downloads && !context->cache && args.contains("filePath") && args["filePath"].is_string()) {
        context->downloads = std::filesystem::path(args["filePath"].get<std::string>()).parent_path();
    }
    if (!context->servers && args.contains("url") && args["url"].is_string()) {
        context->servers = std::vector<std::string>{folder_of_url(args["url"].get<std::string>())};
    }
    const auto answer = call("download", args, context);
    DownloadOutcome outcome;
    if (!answer) {
        outcome.error = "download was not handled";
    } else if (!answer->ok()) {
        outcome.error = answer->failure_text();
    } else if (!answer->value().is_null()) {
        outcome.error = "resolved with " + answer->value().dump();
    }
    std::lock_guard lock(context->recorder->mutex);
    outcome.progress = context->recorder->messages;
    return outcome;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A body whose bytes differ from piece to piece, so misplaced pieces show.
inline std::string patterned_body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

}  // namespace installer::testing
