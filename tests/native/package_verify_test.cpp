/*
 * Checks how a file's SHA-512 is compared with a digest text, both through the verify_file command
 * and by calling sha512_base64_of_file directly. The command answers true or false, and a missing
 * file is simply false; the direct call keeps the system's error. Expected digests come from
 * outside the code under test: a fixed text for an empty file, the openssl program, and the sample
 * product's script.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "package_test_support.hpp"
#include "platform/file_digest.hpp"
#include "platform/os_error.hpp"
#include "temp_dir.hpp"
#include "test_context.hpp"

using namespace installer::testing;
namespace fs = std::filesystem;

namespace {

// SHA-512 of the empty message, in both encodings.
const std::string empty_digest_base64 =
    "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";
const std::string empty_digest_hex =
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";

// Checks a file of the download folder `folder`.
Json verify(const fs::path& file, const std::string& digest, const fs::path& folder) {
    auto context = std::make_shared<TestContext>();
    // Puts the file's folder within reach of verify_file; otherwise the answer could be a
    // rejection instead of true or false.
    context->downloads = folder;
    const auto answer = call("verify_file", {{"filepath", file.string()}, {"sha512", digest}}, context);
    EXPECT_TRUE(answer && answer->ok()) << "verify_file rejects only what it may not reach: " << file;
    return answer ? answer->value() : Json();
}

Json verify(const fs::path& file, const std::string& digest) { return verify(file, digest, file.parent_path()); }

// What the openssl command line makes of the file, for comparison.
std::string openssl_digest(const fs::path& file) {
    // The raw digest bytes go to a file first and become base64 in a second run, where -A keeps
    // the text on one line with no line feed, so it compares directly.
    const std::string binary_path = file.string() + ".digest";
    run_ok("openssl", {"dgst", "-sha512", "-binary", "-out", binary_path, file.string()});
    std::string text = run_ok("openssl", {"base64", "-A", "-in", binary_path});
    fs::remove(binary_path);
    return text;
}

}  // namespace

TEST(VerifyFile, AnswersWhetherTheDigestTextMatchesExactly) {
    TempDir dir;
    write_text(dir / "empty", "");
    const fs::path empty = dir / "empty";

    struct Case {
        const char* what;
        fs::path file;
        std::string digest;
        bool expected;
    };
    // The text is compared as it stands, not decoded: hexadecimal names the same 64 bytes and is
    // still false. The digest has 88 characters, so substr(0, 86) drops just the two "=" signs.
    const std::vector<Case> cases{
        {"matching digest", empty, empty_digest_base64, true},
        {"same digest in hexadecimal", empty, empty_digest_hex, false},
        {"missing file", dir / "missing", empty_digest_base64, false},
        {"upper-cased text", empty,
         [] {
             std::string upper = empty_digest_base64;
             for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }(),
         false},
        {"trailing line feed", empty, empty_digest_base64 + "\n", false},
        {"padding left off", empty, empty_digest_base64.substr(0, 86), false},
        {"empty text", empty, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(verify(c.file, c.digest), c.expected) << c.what;
}

TEST(VerifyFile, DigestTextIsPaddedStandardBase64) {
    TempDir dir;
    write_text(dir / "empty", "");
    const auto text = installer::platform::sha512_base64_of_file(dir / "empty");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, empty_digest_base64);
    // 64 bytes are 21 groups of three and one byte over: 22 groups of four characters make 88, the
    // last ending in "==".
    EXPECT_EQ(text->size(), 88u);
    EXPECT_TRUE(text->ends_with("=="));
}

TEST(VerifyFile, AgreesWithOpensslOnFilesSpanningManyReads) {
    TempDir dir;
    // Sizes around the read size, so the last piece is short, empty or one byte.
    for (const size_t size : {size_t(1), size_t(1) << 20, (size_t(3) << 20) + 7}) {
        std::string content(size, '\0');
        // Seeded with the size, so each run hashes the same bytes and a failure can be repeated.
        std::mt19937 random(static_cast<unsigned>(size));
        for (auto& byte : content) byte = static_cast<char>(random());
        const fs::path file = dir / ("data-" + std::to_string(size));
        write_text(file, content);
        const std::string expected = openssl_digest(file);
        EXPECT_EQ(installer::platform::sha512_base64_of_file(file).value(), expected) << size << " bytes";
        EXPECT_EQ(verify(file, expected), true) << size << " bytes";
    }
}

TEST(VerifyFile, AcceptsTheSampleProductsPublishedDigest) {
    TempDir dir;
    const auto sample = make_sample_product(dir.path());
    EXPECT_EQ(verify(sample.package, sample.digest), true);
    // The published file ends in a line feed, which make_sample_product strips from the printed
    // digest; left on, verify_file would answer false.
    EXPECT_EQ(read_text(dir / "Marlow Sonara.zip.sha512"), sample.digest + "\n");
}

TEST(VerifyFile, AnUnreadableFileFailsWithTheSystemsError) {
    TempDir dir;
    // Two different steps fail: a missing file cannot be opened, while a directory opens for
    // reading and fails only at the read.
    const struct {
        fs::path file;
        int error;
    } cases[] = {{dir / "missing", ENOENT}, {dir.path(), EISDIR}};
    for (const auto& c : cases) {
        const auto digest = installer::platform::sha512_base64_of_file(c.file);
        ASSERT_FALSE(digest) << c.file;
        EXPECT_EQ(digest.failure().os_error, c.error) << c.file;
        EXPECT_EQ(digest.failure().text, installer::platform::os_error_text(c.error)) << c.file;
    }
}
