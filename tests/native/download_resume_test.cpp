/*
 * Drives the download command through interrupted and repeated attempts against local HTTP
 * servers, then checks the requests that arrived, the bytes on disk and the record beside them.
 * What links one attempt to the next is that disk state: a partial file, and a JSON record tying
 * it to a file name, a URL, a digest and the server's validator. A test gets there either by
 * having PackageServer cut a response, which CutHalfway wraps up, or by writing both files by
 * hand. The last two tests turn to the digest a download leaves in its context, which verify_file
 * may use while the file is unchanged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

#include "download_call.hpp"
#include "local_http_server.hpp"
#include "package_test_support.hpp"
#include "platform/file_digest.hpp"
#include "platform/file_stamp.hpp"
#include "temp_dir.hpp"

using namespace installer::testing;
using installer::platform::base64_encode;
namespace fs = std::filesystem;

namespace {

// One package on a server that answers ranges the way the test says, cuts
// the first response short when asked, and counts the body bytes it sent.
class PackageServer {
public:
    // Ignored makes the server send the whole body even to a request whose Range and If-Range are
    // both in order.
    enum class Ranges { Honoured, Ignored };

    PackageServer(std::string body, Ranges ranges) : body_(std::move(body)), ranges_(ranges) {}

    // The cut applies to one reply only: the next one that carries a body uses it up, so a retry
    // runs to its end without the test having to reset anything. A 416 reply returns earlier and
    // leaves the cut pending.
    void cut_next_at(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        cut_at_ = bytes;
    }
    // Body and ETag change under one lock, so no reply can pair the new body with the old tag. A
    // test may pass the same ETag with another body to play a server whose validator lies, or the
    // same body with another ETag.
    void replace(std::string body, std::string etag) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
        etag_ = std::move(etag);
    }
    // Counts the bytes the replies set out to send, summed over all requests, and not what the
    // client stored. Tests compare it with one and a half bodies to tell a continued download from
    // a repeated one.
    std::size_t bytes_served() const {
        std::lock_guard lock(mutex_);
        return served_;
    }
    std::string url() const { return server_.url("/installer-1.2.3.zip"); }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    // Builds the whole-body answer first and narrows it to a 206 only when ranges are honoured, a
    // Range was sent and If-Range equals the current ETag. Every other request with a body to send
    // gets all of it, which is how HTTP wants a stale If-Range answered.
    HttpReply reply(const RecordedRequest& request) {
        std::lock_guard lock(mutex_);
        HttpReply reply;
        reply.headers.emplace_back("ETag", etag_);
        reply.body = body_;
        const auto range = request.header("Range");
        // A missing If-Range compares unequal to the ETag, so a Range sent without a validator
        // gets the whole body too.
        const bool same = request.header("If-Range") == etag_;
        if (ranges_ == Ranges::Honoured && range && same) {
            // Only the open-ended form is understood: for "bytes=204800-" the prefix is skipped
            // and stoul stops at the dash, giving 204800.
            const std::size_t from = std::stoul(range->substr(std::string_view("bytes=").size()));
            if (from >= body_.size()) return HttpReply::text(416, "");
            reply.status = 206;
            // The last position is inclusive, hence the minus one: from 204800 in a body of 409600
            // bytes this reads "bytes 204800-409599/409600".
            reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                            std::to_string(body_.size() - 1) + "/" +
                                                            std::to_string(body_.size()));
            reply.body = body_.substr(from);
        }
        // Taking the value and clearing it in one step is what limits the cut to a single reply.
        reply.drop_after = std::exchange(cut_at_, std::nullopt);
        // A cut reply counts only up to its cut, and min covers a cut that lies beyond the end of
        // the body.
        served_ += std::min(reply.body.size(), reply.drop_after.value_or(reply.body.size()));
        return reply;
    }

    mutable std::mutex mutex_;
    std::string body_;
    std::string etag_ = "\"v1\"";
    Ranges ranges_;
    std::optional<std::size_t> cut_at_;
    std::size_t served_ = 0;
    // Declared last on purpose of order: the handler uses the members above, so they must exist
    // before the server starts and outlive it when the object is destroyed.
    LocalHttpServer server_{[this](const RecordedRequest& request) { return reply(request); }};
};

// The "resume" argument carries the expected digest. Its presence turns continuing on, and its
// value must equal the one in the record for a partial file to be taken up.
Json resumable(const std::string& url, const fs::path& file, const std::string& digest) {
    auto args = download_args(url, file);
    args["resume"] = digest;
    return args;
}

// Asks verify_file, first making the file's folder the context's download folder if none is set, a
// change that stays in the context. False can mean a wrong digest, a failed command or one that
// was not handled, so tests that expect false usually pair it with a call that expects true.
bool verified(const fs::path& file, const std::string& digest, std::shared_ptr<TestContext> context) {
    if (!context->downloads) context->downloads = file.parent_path();
    const auto answer = call("verify_file", {{"filepath", file.string()}, {"sha512", digest}}, context);
    return answer && answer->ok() && answer->value() == true;
}

// The name carries no package name or version, so a folder holds one record at a time, and the
// record itself has to say which file it belongs to.
const fs::path record_name = ".partial-download.json";

// The record an earlier run left beside its partial file of `url`.
void write_record(const TempDir& dir, const std::string& url, const std::string& digest, const std::string& validator) {
    // The validator goes in as Base64 because JSON text must be UTF-8 and a header value need not
    // be. The stream is a temporary, closed at the end of this statement, so the record is
    // complete on disk before a download looks for it.
    std::ofstream(dir / record_name) << Json{
        {"file", "installer-1.2.3.zip"},
        {"url", url},
        {"sha512", digest},
        {"validatorBase64",
         base64_encode(validator)}}.dump();
}

// A package whose first download the server cut halfway: the partial file
// and its record stay behind for the next attempt.
struct CutHalfway {
    // The cut has to be set before the first download, and kept is read only after that download
    // failed. It is measured rather than assumed to be half, since not every byte sent has to
    // reach the file. EXPECT is used because ASSERT cannot return from a constructor.
    explicit CutHalfway(std::size_t size) : body(patterned_body(size)) {
        server.cut_next_at(body.size() / 2);
        EXPECT_TRUE(run_download_command(args()).error.has_value());
        kept = fs::file_size(file);
    }
    Json args() const { return resumable(server.url(), file, digest); }

    // Members are initialised in this order, and later ones need earlier ones: the digest and the
    // server need the body, the file needs the folder. The tests also unpack the struct by
    // position, so adding or moving a member breaks their structured bindings.
    const std::string body;
    const std::string digest = sha512_text_of(body);
    PackageServer server{body, PackageServer::Ranges::Honoured};
    TempDir dir;
    const fs::path file = dir / "installer-1.2.3.zip";
    std::uintmax_t kept = 0;
};

}  // namespace

// The straightforward case: same URL, same digest, same content, and a server that honours ranges.
TEST(DownloadResume, RetryAfterACutAsksOnlyForTheRest) {
    CutHalfway cut(400 * 1024);
    const auto& [body, digest, server, dir, file, kept] = cut;
    ASSERT_GT(kept, 0u);
    EXPECT_TRUE(fs::exists(dir / record_name));

    // A fresh context: nothing is carried in memory, only on disk, as for
    // the next run of the installer after one was killed.
    auto context = std::make_shared<TestContext>();
    const auto retry = run_download_command(cut.args(), context);

    ASSERT_EQ(retry.error, std::nullopt);
    EXPECT_EQ(file_text(file), body);
    // Request 0 is the cut one from the fixture's constructor, so the retry is request 1.
    const auto second = server.requests().at(1);
    EXPECT_EQ(second.header("Range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(second.header("If-Range"), "\"v1\"");
    // The limit is strict for a reason: the cut response counts 204800 bytes, and a repeated whole
    // one would add 409600, giving exactly 614400, which is three halves of the body. Only a retry
    // that fetched less than everything stays below it.
    EXPECT_LT(server.bytes_served(), body.size() * 3 / 2);
    ASSERT_FALSE(retry.progress.empty());
    // "progress" counts the bytes of this attempt alone, while "progressTotal" includes those
    // already on disk, so the first message must differ by exactly the kept size.
    EXPECT_EQ(retry.progress.front()["progressTotal"], kept + retry.progress.front()["progress"].get<std::size_t>());
    EXPECT_EQ(retry.progress.back()["progressTotal"], body.size());
    EXPECT_EQ(retry.progress.back()["total"], body.size());
    EXPECT_FALSE(fs::exists(dir / record_name)) << "a whole file has nothing left to continue";
    EXPECT_TRUE(verified(file, digest, context));
}

// An attempt at another URL that gets no answer must not discard the partial file or its record,
// although the record names a different URL. Only then can a later attempt at the first server
// still continue.
TEST(DownloadResume, ANextServerThatSendsNothingLeavesThePartialOfTheOneBefore) {
    CutHalfway cut(400 * 1024);
    const auto& [body, digest, server, dir, file, kept] = cut;
    ASSERT_GT(kept, 0u);

    // The failover's next update server is down.
    const std::string down = "http://127.0.0.1:9/installer-1.2.3.zip";
    EXPECT_TRUE(run_download_command(resumable(down, file, digest)).error.has_value());
    EXPECT_EQ(fs::file_size(file), kept);

    const auto retry = run_download_command(cut.args());
    ASSERT_EQ(retry.error, std::nullopt);
    EXPECT_EQ(file_text(file), body);
    // The attempt at the dead address never reached this server, so its second request is the
    // final retry, and its Range shows that the record survived as well.
    EXPECT_EQ(server.requests().at(1).header("Range"), "bytes=" + std::to_string(kept) + "-");
}

TEST(DownloadResume, AnyAnswerButTheRestStartsTheFileOver) {
    const std::string old_body = patterned_body(200 * 1024);
    // The changed package begins with "new", so a file that kept the old start and took only the
    // new rest would fail the comparison of contents.
    const std::string new_body = patterned_body(260 * 1024).replace(0, 3, "new");
    struct Case {
        const char* what;
        PackageServer::Ranges ranges;
        bool content_changes;
    };
    for (const auto& c : {Case{"server ignores ranges", PackageServer::Ranges::Ignored, false},
                          Case{"content changed: If-Range no longer matches", PackageServer::Ranges::Honoured, true}}) {
        PackageServer server(old_body, c.ranges);
        TempDir dir;
        const auto file = dir / "installer-1.2.3.zip";
        const std::string& final_body = c.content_changes ? new_body : old_body;
        // The digest is that of the final content from the first attempt on. The record therefore
        // matches the retry in file, URL and digest, and what decides the outcome is the server's
        // answer alone.
        const std::string digest = sha512_text_of(final_body);

        server.cut_next_at(old_body.size() / 2);
        EXPECT_TRUE(run_download_command(resumable(server.url(), file, digest)).error.has_value()) << c.what;
        if (c.content_changes) server.replace(new_body, "\"v2\"");
        auto context = std::make_shared<TestContext>();
        const auto retry = run_download_command(resumable(server.url(), file, digest), context);

        ASSERT_EQ(retry.error, std::nullopt) << c.what;
        // The retry did ask for the rest; starting over was a reaction to the answer, not a
        // decision made beforehand.
        EXPECT_TRUE(server.requests().at(1).header("Range").has_value()) << c.what;
        EXPECT_EQ(file_text(file), final_body) << c.what;
        // Equal figures in the first message show that the discarded bytes are not counted as
        // progress.
        EXPECT_EQ(retry.progress.front()["progressTotal"], retry.progress.front()["progress"]) << c.what;
        EXPECT_TRUE(verified(file, digest, context)) << c.what;
    }
}

// Each case plants 1000 bytes and a matching record, so the command asks for "bytes=1000-" and
// gets an answer it cannot append. It must then ask again without a Range inside the same call,
// and succeed.
TEST(DownloadResume, ARangeAnswerThatDoesNotFitIsFollowedByAWholeRequest) {
    const std::string body = patterned_body(50 * 1024);
    struct Case {
        const char* what;
        int status;
        std::optional<std::string> content_range;
    };
    // The body has 51200 bytes, so a fitting answer would say "bytes 1000-51199/51200". The second
    // case starts at 0 instead of 1000, and the third starts correctly but ends at 2000.
    const std::vector<Case> cases{
        {"range not satisfiable", 416, std::nullopt},
        {"206 from another offset", 206, "bytes 0-51199/51200"},
        {"206 that stops short of the end", 206, "bytes 1000-2000/51200"},
        {"206 without Content-Range", 206, std::nullopt},
    };
    for (const auto& c : cases) {
        LocalHttpServer server([&](const RecordedRequest& request) {
            auto reply = HttpReply::text(200, body, "application/zip");
            reply.headers.emplace_back("ETag", "\"v1\"");
            if (request.header("Range")) {
                reply.status = c.status;
                if (c.content_range) reply.headers.emplace_back("Content-Range", *c.content_range);
                // The 206 answers carry the whole body whatever their header says. Appending one
                // to the planted 1000 bytes would give 52200 bytes, which the comparison of
                // contents would catch.
                reply.body = c.status == 416 ? "" : body;
            }
            return reply;
        });
        TempDir dir;
        const auto file = dir / "installer-1.2.3.zip";
        write_text(file, body.substr(0, 1000));
        write_record(dir, server.url("/p"), "d", "\"v1\"");

        // "d" is no real digest, and the download still succeeds: the command uses the value to
        // recognise its record, while comparing content with a digest is left to verify_file.
        const auto outcome = run_download_command(resumable(server.url("/p"), file, "d"));

        EXPECT_EQ(outcome.error, std::nullopt) << c.what;
        EXPECT_EQ(file_text(file), body) << c.what;
        const auto requests = server.requests();
        // Stops the test before the indexing below if the command made fewer requests, and rules
        // out further attempts.
        ASSERT_EQ(requests.size(), 2u) << c.what;
        EXPECT_EQ(requests[0].header("Range"), "bytes=1000-") << c.what;
        EXPECT_FALSE(requests[1].header("Range").has_value()) << c.what;
    }
}

// A part is a whole file only to a request that asked for a part, and only
// when it holds every byte its Content-Range promised; a short rest stays
// on disk with its record, for the next attempt to continue.
TEST(DownloadResume, APartOfTheFileIsNeverTakenForAllOfIt) {
    const std::string body = patterned_body(50 * 1024);
    // Limits the next ranged answer only; npos means no limit. The handler reads it and puts npos
    // back in one step, so a single short answer is followed by complete ones.
    std::atomic<std::size_t> rest_cut_at = std::string::npos;
    LocalHttpServer server([&](const RecordedRequest& request) {
        HttpReply reply;
        reply.status = 206;
        reply.headers.emplace_back("ETag", "\"v1\"");
        std::size_t from = 0;
        if (const auto range = request.header("Range"))
            from = std::stoul(range->substr(std::string_view("bytes=").size()));
        // Without a Range the answer is "bytes 0-999/51200", a part nobody asked for. With one it
        // promises everything up to 51199, even when the body below is cut shorter.
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                        std::to_string(from == 0 ? 999 : body.size() - 1) + "/" +
                                                        std::to_string(body.size()));
        reply.body = from == 0 ? body.substr(0, 1000) : body.substr(from, rest_cut_at.exchange(std::string::npos));
        // Ending the body by closing the connection gives the client no length to check, so a
        // short body looks like a normal end. Only the Content-Range reveals that bytes are
        // missing.
        reply.framing = HttpReply::Framing::CloseDelimited;
        return reply;
    });
    const std::string part_refused = "the server sent a part of the file when all of it was asked for";
    // The folder is new each time, so the resume variant has nothing to continue and asks for the
    // whole file as well. Both must refuse the part and leave no file behind.
    for (const bool resume : {false, true}) {
        TempDir dir;
        const auto file = dir / "installer-1.2.3.zip";
        auto args = resume ? resumable(server.url("/p"), file, "d") : download_args(server.url("/p"), file);
        EXPECT_EQ(run_download_command(args).error, part_refused) << "resume " << resume;
        EXPECT_FALSE(fs::exists(file)) << "resume " << resume;
    }

    TempDir dir;
    const auto file = dir / "installer-1.2.3.zip";
    write_text(file, body.substr(0, 1000));
    write_record(dir, server.url("/p"), "d", "\"v1\"");
    // The 1000 bytes on disk plus these 4000 make the 5000 in the expected message, and the next
    // request has to start there.
    rest_cut_at = 4000;
    EXPECT_EQ(run_download_command(resumable(server.url("/p"), file, "d")).error,
              "the download ended after 5000 of 51200 bytes");
    EXPECT_EQ(file_text(file), body.substr(0, 5000));

    EXPECT_EQ(run_download_command(resumable(server.url("/p"), file, "d")).error, std::nullopt);
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=5000-");
    EXPECT_EQ(file_text(file), body);
}

// A validator is whatever bytes the server sent; it is given back as it came.
TEST(DownloadResume, AValidatorThatIsNotUtf8IsKeptByteForByte) {
    const std::string body = patterned_body(200 * 1024);
    const std::string digest = sha512_text_of(body);
    const std::string etag = "\"\xff\xfe v\x80\"";
    PackageServer server(body, PackageServer::Ranges::Honoured);
    // The body stays the same and only the ETag changes. This has to come before the first
    // download, because the record takes its validator from that response.
    server.replace(body, etag);
    TempDir dir;
    const auto file = dir / "installer-1.2.3.zip";

    server.cut_next_at(body.size() / 2);
    EXPECT_TRUE(run_download_command(resumable(server.url(), file, digest)).error.has_value());
    EXPECT_GT(fs::file_size(file), 0u);
    const auto retry = run_download_command(resumable(server.url(), file, digest));

    EXPECT_EQ(retry.error, std::nullopt);
    EXPECT_EQ(server.requests().at(1).header("If-Range"), etag);
    EXPECT_EQ(file_text(file), body);
    // The server compares If-Range byte for byte, so an altered validator would bring the whole
    // body again and reach this limit: 102400 + 204800 = 307200.
    EXPECT_LT(server.bytes_served(), body.size() * 3 / 2);
}

// A validator with a line end inside could never go back as If-Range: the
// request would be refused before it went out, attempt after attempt. It is
// not kept from the response, and one already in a record is dropped with
// its partial file, so the next attempt asks for the whole file.
TEST(DownloadResume, AValidatorThatCannotBeSentBackStartsTheFileOver) {
    const std::string body = patterned_body(400 * 1024);
    const std::string digest = sha512_text_of(body);
    const std::string unsendable = "\"v\r1\"";

    {
        PackageServer server(body, PackageServer::Ranges::Honoured);
        server.replace(body, unsendable);
        TempDir dir;
        const auto file = dir / "installer-1.2.3.zip";
        server.cut_next_at(150000);
        EXPECT_TRUE(run_download_command(resumable(server.url(), file, digest)).error.has_value());
        // The second attempt receives the same validator again, this time with a whole file, and
        // the third shows that this left nothing to continue from either.
        for (int attempt = 2; attempt <= 3; ++attempt) {
            EXPECT_EQ(run_download_command(resumable(server.url(), file, digest)).error, std::nullopt) << attempt;
            EXPECT_FALSE(server.requests().back().header("Range").has_value()) << attempt;
            EXPECT_FALSE(server.requests().back().header("If-Range").has_value()) << attempt;
            EXPECT_EQ(file_text(file), body) << attempt;
        }
    }

    // A record an earlier run wrote with such a validator.
    LocalHttpServer server([&](const RecordedRequest&) { return HttpReply::text(200, body, "application/zip"); });
    TempDir dir;
    const auto file = dir / "installer-1.2.3.zip";
    write_text(file, body.substr(0, 1000));
    // URL, file name and digest all match the request, which leaves the validator as the only
    // ground for dropping the record.
    write_record(dir, server.url("/p"), digest, unsendable);
    EXPECT_EQ(run_download_command(resumable(server.url("/p"), file, digest)).error, std::nullopt);
    // One request means the record was rejected before anything was sent, and not after a ranged
    // request had failed.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("Range").has_value());
    EXPECT_EQ(file_text(file), body);
}

TEST(DownloadResume, ResumedFileFailingItsDigestIsDownloadedWholeNextTime) {
    // A server that wrongly keeps its validator while the content changes:
    // the joined file fails the digest, and nothing of it is continued.
    const std::string body = patterned_body(100 * 1024);
    // Same length as the first content, so sizes and ranges all fit and only the digest can expose
    // the mix.
    const std::string changed = std::string(body.size(), 'z');
    PackageServer server(body, PackageServer::Ranges::Honoured);
    TempDir dir;
    const auto file = dir / "installer-1.2.3.zip";
    const std::string digest = sha512_text_of(changed);
    auto context = std::make_shared<TestContext>();

    server.cut_next_at(body.size() / 2);
    (void)run_download_command(resumable(server.url(), file, digest), context);
    // With the ETag unchanged, If-Range still matches and the server sends the rest of the new
    // content, which is appended to the start of the old one.
    server.replace(changed, "\"v1\"");
    // The join counts as a successful download because every promised byte arrived; the mismatch
    // shows only in the verification that follows.
    EXPECT_EQ(run_download_command(resumable(server.url(), file, digest), context).error, std::nullopt);
    EXPECT_FALSE(verified(file, digest, context));

    EXPECT_EQ(run_download_command(resumable(server.url(), file, digest), context).error, std::nullopt);
    // The joined file is complete, so no record remains that would offer it for continuing, and
    // the next attempt replaces all of it.
    EXPECT_FALSE(server.requests().back().header("Range").has_value());
    EXPECT_TRUE(verified(file, digest, context));
}

// Each record differs from the request in one respect: file name, URL or digest. All three times
// the download must start over, remove the record and the file it names, and leave the rest of the
// folder alone.
TEST(DownloadResume, ARecordOfAnotherDownloadIsRemovedWithItsFile) {
    const std::string body = "the package";
    LocalHttpServer server([&](const RecordedRequest&) { return HttpReply::text(200, body); });
    TempDir dir;
    const auto file = dir / "installer-1.2.4.zip";
    struct Case {
        const char* what;
        std::string file;
        std::string url;
        std::string digest;
    };
    const std::vector<Case> cases{
        {"an older version", "installer-1.2.3.zip", server.url("/p"), "d"},
        {"another URL", "installer-1.2.4.zip", server.url("/elsewhere"), "d"},
        {"another digest", "installer-1.2.4.zip", server.url("/p"), "other"},
    };
    for (const auto& c : cases) {
        write_text(dir / c.file, "partial");
        write_text(dir / "keep.txt", "not ours");
        // Written out here because write_record always names installer-1.2.3.zip, and these cases
        // need other names.
        std::ofstream(dir / record_name) << Json{
            {"file", c.file},
            {"url", c.url},
            {"sha512", c.digest},
            {"validatorBase64",
             base64_encode("\"v1\"")}}.dump();

        EXPECT_EQ(run_download_command(resumable(server.url("/p"), file, "d")).error, std::nullopt) << c.what;

        EXPECT_FALSE(server.requests().back().header("Range").has_value()) << c.what;
        EXPECT_FALSE(fs::exists(dir / "installer-1.2.3.zip")) << c.what;
        EXPECT_EQ(file_text(file), body) << c.what;
        EXPECT_TRUE(fs::exists(dir / "keep.txt")) << c.what;
        EXPECT_FALSE(fs::exists(dir / record_name)) << c.what;
    }
}

// The planted file and record would fit a resumed download exactly, so the missing argument is the
// only reason for the plain request. The record must also come through unchanged, byte for byte.
TEST(DownloadResume, WithoutTheArgumentNothingIsContinuedOrRecorded) {
    const std::string body = patterned_body(20 * 1024);
    LocalHttpServer server([&](const RecordedRequest&) {
        auto reply = HttpReply::text(200, body);
        reply.headers.emplace_back("ETag", "\"v1\"");
        return reply;
    });
    TempDir dir;
    const auto file = dir / "installer-1.2.3.zip";
    write_text(file, body.substr(0, 5000));
    const std::string record = Json{
        {"file", "installer-1.2.3.zip"},
        {"url", server.url("/p")},
        {"sha512", "d"},
        {"validatorBase64",
         base64_encode("\"v1\"")}}.dump();
    std::ofstream(dir / record_name) << record;

    EXPECT_EQ(run_download_command(download_args(server.url("/p"), file)).error, std::nullopt);

    EXPECT_FALSE(server.requests().back().header("Range").has_value());
    EXPECT_FALSE(server.requests().back().header("If-Range").has_value());
    EXPECT_EQ(file_text(file), body);
    EXPECT_EQ(file_text(dir / record_name), record);
}

// The digest kept while downloading covers the whole file, the last bytes
// too, which the file's buffer may hold until it is closed.
TEST(VerifyFile, TheDownloadsOwnDigestCoversEveryBodySize) {
    // Covers the empty body, a single byte, and sizes just below, at and just above 8192, then one
    // three bytes past a mebibyte, so that a forgotten last piece shows up as a wrong digest.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8191}, std::size_t{8192},
                                   std::size_t{8193}, std::size_t{(1 << 20) + 3}}) {
        SCOPED_TRACE(size);
        const std::string body = patterned_body(size);
        LocalHttpServer server([&](const RecordedRequest&) { return HttpReply::text(200, body); });
        TempDir dir;
        const auto file = dir / "package.zip";
        auto context = std::make_shared<TestContext>();

        ASSERT_EQ(run_download_command(download_args(server.url("/p"), file), context).error, std::nullopt);

        // The stamp is taken from the finished file, so the lookup succeeds only if the digest was
        // stored under the file's final state.
        const auto stamp = installer::platform::stamp_of(file);
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(context->digests.digest_of(*stamp), sha512_text_of(body));
    }
}

TEST(VerifyFile, AnswersFromTheDownloadsDigestOnlyWhileTheFileIsAsWritten) {
    TempDir dir;
    const auto file = dir / "package.zip";
    write_text(file, "written by a download");
    auto context = std::make_shared<TestContext>();
    const auto stamp = installer::platform::stamp_of(file);
    ASSERT_TRUE(stamp.has_value());
    // A digest no real content has shows where the answer came from.
    std::promise<installer::platform::Outcome<std::string>> remembered;
    // The promise is fulfilled before its future is handed over, so looking up the digest has
    // nothing to wait for.
    remembered.set_value(std::string("remembered"));
    context->digests.remember(*stamp, remembered.get_future().share());
    EXPECT_TRUE(verified(file, "remembered", context));

    // Same size, modification time put back: the change time still differs.
    struct stat before {};
    // The times must be read before the rewrite, which changes them. Both texts have 21
    // characters, so size and modification time end up as they were.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    write_text(file, "WRITTEN by a download");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // utimensat can set access and modification time but not the change time, which the call
    // itself moves forward.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_FALSE(verified(file, "remembered", context));
    // With the stamp no longer matching, the answer comes from the file's real content.
    EXPECT_TRUE(verified(file, sha512_text_of("WRITTEN by a download"), context));
}
