#include "platform/trailing_digest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/buffered_file.hpp"

#include "package_test_support.hpp"
#include "temp_dir.hpp"

using installer::platform::FileStamp;
using installer::platform::TrailingDigest;
using installer::testing::sha512_text_of;
using installer::testing::TempDir;

namespace {

// The digest text, or nothing when the hash could not vouch for the file.
std::optional<std::string> answered(const installer::platform::PendingDigest& pending) {
    const auto& digest = pending.get();
    if (!digest) return std::nullopt;
    return digest.value();
}

// Appends to a file the way the download does: write, then tell the hash.
class Writer {
public:
    explicit Writer(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
    ~Writer() { ::close(fd_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void append(std::string_view bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    FileStamp stamp() const { return *installer::platform::stamp_of(fd_); }

private:
    int fd_;
};

// Another writer overwrites the file's first byte in place (its size stays)
// until its change time has moved away from `before`: the clock behind
// change times ticks in steps of milliseconds.
void overwrite_in_place(const std::filesystem::path& path, const FileStamp& before) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int attempt = 0; attempt < 1000 && installer::platform::stamp_of(fd)->changed_ns == before.changed_ns;
         ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
    }
    EXPECT_NE(installer::platform::stamp_of(fd)->changed_ns, before.changed_ns);
    ::close(fd);
}

}  // namespace

// Pieces larger and smaller than the hash's reads, and a file that already
// held a first part, all give the digest of the whole file.
TEST(TrailingDigest, HashesTheWholeFileAsItIsWritten) {
    struct Case {
        const char* name;
        std::string already_there;
        std::size_t piece;
        std::size_t pieces;
    };
    const Case cases[] = {
        {"small pieces", "", 1000, 50},
        {"pieces past one read", "", (1 << 20) + 17, 3},
        {"a continued file", std::string(70000, 'p'), 4096, 20},
        {"nothing written", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "package.zip";
        Writer writer(file);
        writer.append(c.already_there);
        std::string whole = c.already_there;
        TrailingDigest digest(file, whole.size());
        for (std::size_t i = 0; i < c.pieces; ++i) {
            const std::string piece(c.piece, static_cast<char>('a' + i % 26));
            writer.append(piece);
            whole += piece;
            digest.made_available(whole.size());
        }
        EXPECT_EQ(answered(digest.close(writer.stamp())), sha512_text_of(whole));
    }
}

// The hash answers nothing for a file other than the one it read, for one
// that no longer holds the bytes its stamp claims, and once the writer gave up.
TEST(TrailingDigest, AnswersNothingForAnotherFileOrAnAbandonedOne) {
    TempDir dir;
    const auto file = dir / "package.zip";
    Writer writer(file);
    writer.append("first");

    {
        TrailingDigest digest(file, 5);
        Writer other(dir / "other.zip");
        other.append("first");
        EXPECT_EQ(answered(digest.close(other.stamp())), std::nullopt);
    }
    {
        TrailingDigest digest(file, 5);
        writer.append(" and more");
        const auto stamp = writer.stamp();
        std::filesystem::resize_file(file, 3);
        EXPECT_EQ(answered(digest.close(stamp)), std::nullopt);
    }
    // Dropped without closing while waiting for bytes: it stops rather than
    // keeping the writer's end (or the test) waiting.
    { TrailingDigest digest(file, 0); }
    EXPECT_EQ(answered(TrailingDigest(dir / "missing.zip", 0).close(writer.stamp())), std::nullopt);
}

// Bytes already hashed can be changed in place before the writer's last
// word, or after it: either way no digest vouches for the file.
TEST(TrailingDigest, NothingVouchesForAFileChangedInPlaceWhileItWasHashed) {
    TempDir dir;
    const auto file = dir / "package.zip";
    const std::string piece(64 * 1024, 'a');
    {
        Writer writer(file);
        writer.append(piece);
        TrailingDigest digest(file, piece.size());
        const auto stamp = writer.stamp();
        overwrite_in_place(file, stamp);
        EXPECT_EQ(answered(digest.close(stamp)), std::nullopt) << "changed after the writer's last word";
    }
    for (const bool foreign_write : {false, true}) {
        installer::platform::BufferedFile writer;
        ASSERT_TRUE(writer.open(file));
        ASSERT_TRUE(writer.write(piece));
        if (foreign_write) overwrite_in_place(file, *installer::platform::stamp_of(file));
        ASSERT_TRUE(writer.write(piece));
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(writer.final_stamp().has_value(), !foreign_write) << "changed between two of the writer's writes";
    }
}
