#include "shell/plugins/upload_plugin.hpp"

#include <cstdio>
#include <memory>

#include "platform/curl_handle.hpp"
#include "platform/os_error.hpp"
#include "shell/access_rules.hpp"
#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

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
    curl_off_t reported = 0;
};

// {progress: bytes since the last message, progressTotal: bytes so far, total}
int report_progress(void* data, curl_off_t download_total, curl_off_t downloaded, curl_off_t upload_total,
                    curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(data);
    const curl_off_t done = transfer.upload ? uploaded : downloaded;
    const curl_off_t total = transfer.upload ? upload_total : download_total;
    if (transfer.progress && done != transfer.reported) {
        transfer.progress->send({{"progress", done - transfer.reported}, {"progressTotal", done}, {"total", total}});
        transfer.reported = done;
    }
    return 0;
}

Answer run_transfer(Transfer transfer) {
    FileHandle file(std::fopen(transfer.file_path.c_str(), transfer.upload ? "rb" : "wb"));
    if (!file) return Answer::reject(platform::os_error_text(errno));
    auto curl = platform::make_curl_easy();
    if (!curl) return Answer::reject("error sending request for url (" + transfer.url + ")");
    platform::CurlHeaderList headers;
    for (const auto& [name, value] : transfer.headers) platform::append_header(headers, (name + ": " + value).c_str());

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, report_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    if (transfer.upload) {
        std::fseek(file.get(), 0, SEEK_END);
        const long size = std::ftell(file.get());
        std::rewind(file.get());
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_READDATA, file.get());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    } else {
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file.get());
    }
    if (curl_easy_perform(handle) != CURLE_OK) {
        return Answer::reject("error sending request for url (" + transfer.url + ")");
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return Answer::reject("request for url (" + transfer.url + ") failed with status " + std::to_string(status));
    if (!transfer.upload && std::fflush(file.get()) != 0) return Answer::reject(platform::os_error_text(errno));
    return Answer::resolve();
}

}  // namespace

bool UploadPlugin::handle(std::string_view space, PluginCall call) {
    const auto& op = call.operation;
    if (op != "upload" && op != "download") return false;
    auto context = services().call_context();
    auto args = read_plugin_args(space, call, {{"url", ArgType::Text}, {"filePath", ArgType::Text}}, *context);
    if (!args) return true;
    Transfer transfer{args->text("url"), args->text("filePath"), {}, nullptr, op == "upload"};
    if (auto refusal = refuse_url(http_url_patterns(), transfer.url)) {
        call.respond(Answer::reject(*refusal));
        return true;
    }
    if (call.args.contains("headers") && !call.args["headers"].is_null()) {
        auto headers = read_plugin_args(space, call, {{"headers", ArgType::HeaderMap}}, *context);
        if (!headers) return true;
        transfer.headers = headers->headers("headers");
    }
    if (call.args.contains("onProgress") && !call.args["onProgress"].is_null()) {
        auto channel = read_plugin_args(space, call, {{"onProgress", ArgType::Channel}}, *context);
        if (!channel) return true;
        transfer.progress = channel->channel("onProgress");
    }
    context->runtime().spawn([transfer = std::move(transfer), respond = call.respond]() mutable {
        respond(run_transfer(std::move(transfer)));
    });
    return true;
}

}  // namespace installer::shell
