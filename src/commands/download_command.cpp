#include "commands/download_command.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "commands/console_report.hpp"
#include "commands/download_folder.hpp"
#include "commands/partial_download.hpp"
#include "platform/buffered_file.hpp"
#include "platform/http_request.hpp"
#include "platform/speed_meter.hpp"
#include "platform/trailing_digest.hpp"

namespace installer::commands {
namespace {

// Writes a successful body into the file, created only once the head says
// the body is worth keeping, and reports every piece on the page's channel.
// When it continues a partial file, the server's answer decides: the rest of
// the same content is appended, anything else starts the file over.
class ProgressFileSink final : public platform::ResponseSink {
public:
    ProgressFileSink(std::filesystem::path path, std::shared_ptr<ChannelSender> channel, WrittenDigests& digests,
                     const PartialDownload* partial, std::optional<ResumePoint> resume,
                     std::optional<std::uint64_t> size_limit)
        : path_(std::move(path)),
          channel_(std::move(channel)),
          digests_(digests),
          partial_(partial),
          resume_(std::move(resume)),
          size_limit_(size_limit) {}

    // Set when the server can no longer continue the partial file: the
    // transfer ended, and a request for the whole file must follow.
    bool must_start_over() const { return must_start_over_; }
    // Set when the body went past the size the signed release gives.
    bool oversized() const { return oversized_; }

    bool judges_status(long status) const override { return resume_ && status == range_not_satisfiable; }

    platform::Outcome<void> on_head(const platform::ResponseHead& head) override {
        total_ = head.content_length;
        // A part of the file is only of use where we asked for one: alone it
        // would pass for the whole file.
        if (!resume_ && head.status == partial_content) {
            return platform::Failure{"the server sent a part of the file when all of it was asked for"};
        }
        appending_ = resume_ && (head.status == partial_content || head.status == range_not_satisfiable);
        if (appending_ && !take_rest(head)) {
            must_start_over_ = true;
            return platform::Failure{"the partial download cannot be continued"};
        }
        // The record goes first: a file changed under an old record could be
        // continued with bytes of other content.
        if (partial_) {
            auto validator = validator_of(head);
            if (!validator && appending_) validator = resume_->validator;
            partial_->record(validator);
        }
        file_.emplace();
        const auto mode = appending_ ? platform::BufferedFile::Mode::Append : platform::BufferedFile::Mode::Truncate;
        if (auto opened = file_->open(path_, mode); !opened) return opened;
        // A continued file's digest starts with the part already on disk.
        start_ = written_;
        digest_.emplace(path_, start_);
        meter_.emplace(platform::SpeedMeter::Clock::now());
        return {};
    }

    platform::Outcome<void> on_piece(std::string_view piece) override {
        // A server that sends more than the release's size is not sending
        // the release: the first byte too many ends the transfer.
        if (size_limit_ && written_ + piece.size() > *size_limit_) {
            oversized_ = true;
            return platform::Failure{"the package is larger than the " + std::to_string(*size_limit_) +
                                     " bytes of the signed release"};
        }
        if (auto written = file_->write(piece); !written) return written;
        digest_->made_available(start_ + file_->handed_over());
        written_ += piece.size();
        report(piece.size(), meter_->add(piece.size(), platform::SpeedMeter::Clock::now()));
        return {};
    }

    // A stalled stream shows no speed instead of the last figure it had: one
    // message of no bytes carries the zero to the page.
    void on_tick(const platform::TransferCounts&) override {
        if (meter_ && meter_->note_silence(platform::SpeedMeter::Clock::now())) report(0, 0);
    }

    platform::Outcome<void> on_end() override {
        if (auto finished = file_->finish(); !finished) return finished;
        // A rest that ends early is kept with its record, for the next
        // attempt to continue.
        if (appending_ && written_ != total_) {
            return platform::Failure{"the download ended after " + std::to_string(written_) + " of " +
                                     std::to_string(total_) + " bytes"};
        }
        if (partial_) partial_->complete();
        // The download is done once the file is; the check waits for the
        // digest only if the hash is still behind.
        if (const auto& stamp = file_->final_stamp()) digests_.remember(*stamp, digest_->close(*stamp));
        return {};
    }

private:
    static constexpr long partial_content = 206;
    static constexpr long range_not_satisfiable = 416;

    // True when the answer carries exactly the rest of the partial file.
    bool take_rest(const platform::ResponseHead& head) {
        const auto length = length_after_range(head.header("content-range"), resume_->offset);
        if (head.status == range_not_satisfiable || !length) return false;
        total_ = *length;
        written_ = resume_->offset;
        return true;
    }

    // One message object for the whole transfer, its figures replaced for
    // each piece: building a fresh one costs more allocations per piece
    // than the piece's own bookkeeping. A page that has gone does not stop
    // the download, so an undelivered message is simply dropped.
    void report(std::uint64_t piece_size, std::uint64_t speed) {
        message_["progress"] = piece_size;
        message_["progressTotal"] = written_;
        message_["total"] = total_;
        message_["transferSpeed"] = speed;
        (void)channel_->send(message_);
    }

    std::filesystem::path path_;
    std::shared_ptr<ChannelSender> channel_;
    WrittenDigests& digests_;
    const PartialDownload* partial_;
    std::optional<ResumePoint> resume_;
    std::optional<std::uint64_t> size_limit_;
    std::optional<platform::BufferedFile> file_;
    std::optional<platform::SpeedMeter> meter_;
    std::optional<platform::TrailingDigest> digest_;
    // The keys sort into the order the page documents, so the plain
    // (sorted) JSON object keeps it.
    Json message_ = Json::object();
    std::uint64_t start_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t written_ = 0;
    bool appending_ = false;
    bool must_start_over_ = false;
    bool oversized_ = false;
};

// The request for the rest of the file, sent only if the server still has
// the content the validator names; otherwise it answers with the whole file.
platform::HttpRequest continuing(platform::HttpRequest request, const ResumePoint& resume) {
    request.headers.emplace_back("Range", "bytes=" + std::to_string(resume.offset) + "-");
    request.headers.emplace_back("If-Range", resume.validator);
    return request;
}

// Nothing of an oversized body is kept to build on: neither the file nor
// the record that would have the next attempt continue it.
void discard(const std::filesystem::path& file, const PartialDownload* partial) {
    if (partial) partial->complete();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

namespace {

Answer fetch(const Arguments& arguments, CallContext& context) {
    // The package is fetched, never sent anything.
    if (arguments.optional_text("body"))
        return Answer::reject(platform::Failure{"refused: the download of a package sends no body"});
    // Written only into the download folder, never through a link; the file
    // itself is opened without following one too.
    if (auto entry = reach_in_download_folder(context.download_folder(), arguments.text("filePath")); !entry) {
        return Answer::reject(std::move(entry).failure());
    }
    // Not a byte is fetched for a package no signed release names, nor from
    // anywhere but the update servers.
    const auto servers = context.update_servers();
    if (auto named = context.release_trust().check_package_url(arguments.text("url"), servers); !named) {
        return Answer::reject(std::move(named).failure());
    }
    const auto size_limit = context.release_trust().package_size();
    platform::HttpRequest request;
    request.url = arguments.text("url");
    request.headers = arguments.headers("headers");
    if (arguments.optional_boolean("noProxy").value_or(false)) request.proxy = platform::NoProxy{};
    else request.proxy = platform::SystemProxy{};
    const std::filesystem::path file = arguments.text("filePath");
    const auto channel = arguments.channel("onProgress");
    // Without the release's digest nothing is resumed, exactly as before.
    std::optional<PartialDownload> partial;
    if (const auto digest = arguments.optional_text("resume")) partial.emplace(file, request.url, *digest);
    std::optional<ResumePoint> resume = partial ? partial->resume_point() : std::nullopt;
    try {
        // At most two transfers: the rest of the partial file, then the
        // whole file when the server can no longer send that rest.
        for (;;) {
            ProgressFileSink sink(file, channel, context.written_digests(), partial ? &*partial : nullptr, resume,
                                  size_limit);
            auto sent = platform::send_request(resume ? continuing(request, *resume) : request, sink);
            if (sink.oversized()) discard(file, partial ? &*partial : nullptr);
            if (sink.must_start_over()) {
                resume.reset();
                continue;
            }
            if (!sent) return Answer::reject(std::move(sent).failure());
            return Answer::resolve();
        }
    } catch (const std::exception& failure) {
        return Answer::reject(platform::Failure{std::string("the download task failed: ") + failure.what()});
    }
}

}  // namespace

Answer download(const Arguments& arguments, CallContext& context) {
    Answer answer = fetch(arguments, context);
    if (!answer.ok()) {
        report_on_console("download failed: " + answer.failure_text(), {arguments.text("url")});
    }
    return answer;
}

}  // namespace installer::commands
