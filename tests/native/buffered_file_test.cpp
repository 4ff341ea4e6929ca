#include "platform/buffered_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.hpp"

using installer::platform::BufferedFile;
using installer::testing::TempDir;

namespace {

std::string contents_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Pieces smaller and larger than the buffer, meeting buffered bytes and
// crossing the file's pages, into a new file and one continued at an odd
// size: the file holds exactly what was handed in, in order, and what the
// writer says has reached the system is on disk (a reader relies on it).
TEST(BufferedFile, KeepsEveryPieceInOrderWhateverItsSize) {
    struct Case {
        const char* name;
        std::size_t already_there;
        std::vector<std::size_t> pieces;
    };
    const Case cases[] = {
        {"pieces that fit the buffer", 0, {1, 100, 4000, 3, 4088}},
        {"pieces past the buffer", 0, {16384, 16384, 20000}},
        {"a piece exactly the buffer", 0, {8192, 8192, 1}},
        {"around page boundaries", 0, {100, 16384, 4095, 4097, 8191, 12289, 7, 65536}},
        {"a file continued at an odd size", 1234, {16384, 100, 16384, 9000}},
        {"a file continued at a page boundary", 4096, {8192, 16384}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "package.zip";
        std::string expected(c.already_there, 'p');
        std::ofstream(path, std::ios::binary) << expected;
        BufferedFile file;
        ASSERT_TRUE(file.open(path, c.already_there ? BufferedFile::Mode::Append : BufferedFile::Mode::Truncate));
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            std::string piece(c.pieces[i], static_cast<char>('a' + i % 26));
            piece.front() = '<';
            piece.back() = '>';
            ASSERT_TRUE(file.write(piece));
            expected += piece;
            ASSERT_LE(c.already_there + file.handed_over(), expected.size());
            EXPECT_EQ(std::filesystem::file_size(path), c.already_there + file.handed_over());
        }
        ASSERT_TRUE(file.finish());
        EXPECT_EQ(file.handed_over() + c.already_there, expected.size());
        EXPECT_TRUE(contents_of(path) == expected);
    }
}
