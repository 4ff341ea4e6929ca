#include "commands/download_command.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/buffered_file.hpp"
#include "platform/http_download.hpp"
#include "platform/os_error.hpp"
#include "platform/speed_meter.hpp"

namespace installer::commands {
namespace {

// Writes a successful body into the file, created only once the head says
// the body is worth keeping, and reports every piece on the page's channel.
class ProgressFileSink final : public platform::DownloadSink {
public:
    ProgressFileSink(std::filesystem::path path, std::shared_ptr<ChannelSender> channel)
        : path_(std::move(path)), channel_(std::move(channel)) {}

    std::optional<std::string> on_head(const platform::ResponseHead& head) override {
        total_ = head.content_length;
        std::error_code error;
        file_.emplace(path_, error);
        if (error) return platform::os_error_text(error);
        meter_.emplace(platform::SpeedMeter::Clock::now());
        return std::nullopt;
    }

    std::optional<std::string> on_piece(std::string_view piece) override {
        if (auto error = file_->write(piece)) return platform::os_error_text(error);
        written_ += piece.size();
        report(piece.size(), meter_->add(piece.size(), platform::SpeedMeter::Clock::now()));
        return std::nullopt;
    }

    // A stalled stream shows no speed instead of the last figure it had: one
    // message of no bytes carries the zero to the page.
    void on_tick() override {
        if (meter_ && meter_->note_silence(platform::SpeedMeter::Clock::now())) report(0, 0);
    }

    std::optional<std::string> on_end() override {
        if (auto error = file_->finish()) return platform::os_error_text(error);
        return std::nullopt;
    }

private:
    void report(std::uint64_t piece_size, std::uint64_t speed) {
        // The keys sort into the order the page documents, so the plain
        // (sorted) JSON object keeps it. A page that has gone does not stop
        // the download, so an undelivered message is simply dropped.
        (void)channel_->send(Json{
            {"progress", piece_size},
            {"progressTotal", written_},
            {"total", total_},
            {"transferSpeed", speed},
        });
    }

    std::filesystem::path path_;
    std::shared_ptr<ChannelSender> channel_;
    std::optional<platform::BufferedFile> file_;
    std::optional<platform::SpeedMeter> meter_;
    std::uint64_t total_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace

Answer download(const Arguments& arguments, CallContext&) {
    const platform::DownloadRequest request{
        .url = arguments.text("url"),
        .headers = arguments.headers("headers"),
        .body = arguments.optional_text("body"),
        .direct = arguments.optional_boolean("noProxy").value_or(false),
    };
    ProgressFileSink sink(arguments.text("filePath"), arguments.channel("onProgress"));
    try {
        if (auto error = platform::run_download(request, sink)) return Answer::reject(std::move(*error));
    } catch (const std::exception& failure) {
        return Answer::reject(std::string("the download task failed: ") + failure.what());
    }
    return Answer::resolve();
}

}  // namespace installer::commands
