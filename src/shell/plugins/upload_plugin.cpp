/*
 * Moves one file between disk and a URL for the page. A call is first checked in
 * UploadPlugin::transfer, which gathers everything the work needs into a Transfer and hands it to
 * the task runtime. There run_transfer opens the file, sends the request and answers the call,
 * while TransferSink takes the response piece by piece and turns byte counts into progress
 * messages.
 */
#include "shell/plugins/upload_plugin.hpp"

#include <cstdio>
#include <memory>

#include "platform/http_request.hpp"
#include "platform/os_error.hpp"
#include "shell/access_rules.hpp"
#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct Transfer {
    std::string url;
    std::string file_path;
    commands::HeaderList headers;
    std::shared_ptr<commands::ChannelSender> progress;
    bool upload = false;
};

// Saves the answer's body into the file (when saving) and reports progress
// on the page's channel; a status of 400 or more ends the transfer.
class TransferSink final : public platform::ResponseSink {
public:
    // The sink borrows both arguments; run_transfer keeps them alive until send_request has
    // returned.
    TransferSink(const Transfer& transfer, std::FILE* file) : transfer_(transfer), file_(file) {}

    bool judges_status(long) const override { return true; }

    std::optional<std::string> on_head(const platform::ResponseHead& head) override {
        if (head.status < 400) return std::nullopt;
        return "request for url (" + transfer_.url + ") failed with status " + std::to_string(head.status);
    }

    std::optional<std::string> on_piece(std::string_view piece) override {
        // An upload's file is open for reading only, so the response body is dropped instead of
        // written.
        if (transfer_.upload) return std::nullopt;
        if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) return platform::os_error_text(errno);
        return std::nullopt;
    }

    std::optional<std::string> on_end() override {
        // fwrite may have left bytes in the stdio buffer; flushing here lets a late write error
        // still fail the transfer, since FileCloser ignores the result of fclose.
        if (!transfer_.upload && std::fflush(file_) != 0) return platform::os_error_text(errno);
        return std::nullopt;
    }

    // {progress: bytes since the last message, progressTotal: bytes so far, total}
    void on_tick(const platform::TransferCounts& counts) override {
        const std::uint64_t done = transfer_.upload ? counts.uploaded : counts.downloaded;
        const std::uint64_t total = transfer_.upload ? counts.upload_total : counts.download_total;
        // A tick without new bytes sends nothing. With 100 bytes reported and 250 done, the
        // message carries progress 150 and progressTotal 250, and the next one counts from 250.
        if (transfer_.progress && done != reported_) {
            transfer_.progress->send({{"progress", done - reported_}, {"progressTotal", done}, {"total", total}});
            reported_ = done;
        }
    }

private:
    const Transfer& transfer_;
    std::FILE* file_;
    std::uint64_t reported_ = 0;
};

// The file goes out as it is read: it may be larger than we would hold.
platform::StreamedBody body_of(std::FILE* file) {
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::rewind(file);
    // A negative size from ftell becomes 0 instead of wrapping to a huge unsigned length. The
    // reader borrows the file, which must stay open until the request ends.
    return {static_cast<std::uint64_t>(size > 0 ? size : 0),
            [file](char* buffer, std::size_t capacity) { return std::fread(buffer, 1, capacity, file); }};
}

Answer run_transfer(const Transfer& transfer) {
    // Opening for a download creates or empties the target before the request goes out; "e" keeps
    // the descriptor out of programs started meanwhile.
    FileHandle file(std::fopen(transfer.file_path.c_str(), transfer.upload ? "rbe" : "wbe"));
    if (!file) return Answer::reject(platform::os_error_text(errno));
    platform::HttpRequest request;
    request.url = transfer.url;
    request.headers = transfer.headers;
    if (transfer.upload) request.streamed_body = body_of(file.get());
    TransferSink sink(transfer, file.get());
    if (const auto failure = platform::send_request(request, sink)) {
        return Answer::reject(platform::text_or_not_sent(*failure, transfer.url));
    }
    return Answer::resolve();
}

}  // namespace

std::vector<PluginOperation> UploadPlugin::operations() {
    return {
        {"plugin:upload|upload", [this](PluginCall call) { transfer(call, true); }},
        {"plugin:upload|download", [this](PluginCall call) { transfer(call, false); }},
    };
}

void UploadPlugin::transfer(const PluginCall& call, bool upload) {
    auto context = services().call_context();
    auto args = read_plugin_args(call, {{"url", ArgType::Text}, {"filePath", ArgType::Text}}, *context);
    if (!args) return;
    Transfer transfer{args->text("url"), args->text("filePath"), {}, nullptr, upload};
    if (auto refusal = refuse_url(http_url_patterns(), transfer.url)) return call.respond(Answer::reject(*refusal));
    // A missing value and an explicit null both mean "no headers"; the same holds for onProgress
    // below, which then leaves progress null.
    if (call.args.contains("headers") && !call.args["headers"].is_null()) {
        auto headers = read_plugin_args(call, {{"headers", ArgType::HeaderMap}}, *context);
        if (!headers) return;
        transfer.headers = headers->headers("headers");
    }
    if (call.args.contains("onProgress") && !call.args["onProgress"].is_null()) {
        auto channel = read_plugin_args(call, {{"onProgress", ArgType::Channel}}, *context);
        if (!channel) return;
        transfer.progress = channel->channel("onProgress");
    }
    // The task owns its Transfer and responder and captures neither the plug-in nor the call.
    context->runtime().spawn([transfer = std::move(transfer), respond = call.respond] { respond(run_transfer(transfer)); });
}

}  // namespace installer::shell
