// Readers of text from outside the process (servers, the archiver, the
// kernel), each given text that once made it go wrong.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/package_listing.hpp"
#include "commands/partial_download.hpp"
#include "platform/file_digest.hpp"
#include "platform/proc_texts.hpp"
#include "platform/response_head.hpp"
#include "platform/text_decoding.hpp"
#include "utils/utf8.hpp"

using namespace installer;
using namespace std::string_literals;

TEST(ResponseHead, AValueWithAControlCharacterInsideIsLeftOut) {
    // The s suffix applies to the whole run of joined literals, so the string keeps its NUL byte
    // and everything after it. The lone CR inside the ETag is no line end, and the last line ends
    // in a bare LF.
    const auto head = platform::read_response_head(
        "HTTP/1.1 200 OK\r\n"
        "ETag: \"v\r1\"\r\n"
        "X-Nul: a\0b\r\n"s
        "X-Bell: a\x01z\r\n"
        "X-Delete: a\x7fz\r\n"
        "Last-Modified:  Tue, 15 Nov 1994 08:12:31 GMT \r\n"
        "X-Tab: a\tb\r\n"
        "X-Bytes: \"\xff\xfe\"\r\n"
        "Vary: a\r\n"
        "vary: b\n");
    // What survives shows the rules: names in lower case, blanks around a value trimmed, a tab and
    // bytes above 0x7f kept, and repeated fields joined with a comma. The four fields with CR,
    // NUL, 0x01 or 0x7f inside are gone.
    const platform::HeaderFields expected{
        {"last-modified", "Tue, 15 Nov 1994 08:12:31 GMT"},
        {"x-tab", "a\tb"},
        {"x-bytes", "\"\xff\xfe\""},
        {"vary", "a, b"},
    };
    EXPECT_EQ(head.fields(), expected);
    EXPECT_EQ(head.status_text(), "OK");
    for (const auto& [name, value] : head.fields()) EXPECT_TRUE(platform::is_header_value(value)) << name;
}

// The length is the last byte position plus one, so "5-9" gives 10. A last position of
// 18446744073709551615 would wrap to 0 and has to give nothing, while one less gives the largest
// count.
TEST(ResponseHead, TheRangeOfAPartIsCountedWithoutWrapping) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string content_range;
        std::uint64_t offset;
        std::optional<std::uint64_t> length;
    };
    // The other refusals: a number past 64 bits, a start that differs from the offset asked for,
    // an end before the start, a total that is not the end plus one (11 after 9), and a missing
    // start.
    const std::vector<Case> cases{
        {"bytes 5-9/10", 5, 10},
        {"bytes 5-9/*", 5, 10},
        {"bytes 5-18446744073709551615/*", 5, std::nullopt},
        {"bytes 5-18446744073709551614/*", 5, most},
        {"bytes 5-18446744073709551615/18446744073709551615", 5, std::nullopt},
        {"bytes 5-18446744073709551616/*", 5, std::nullopt},
        {"bytes 6-9/10", 5, std::nullopt},
        {"bytes 5-4/10", 5, std::nullopt},
        {"bytes 5-9/11", 5, std::nullopt},
        {"bytes -9/10", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto length = commands::length_after_range(c.content_range, c.offset);
        EXPECT_EQ(length, c.length) << c.content_range;
        // A wrapped length would come out below the offset, and this catches it whatever the table
        // expects.
        if (length) {
            EXPECT_GT(*length, c.offset) << c.content_range;
        }
    }
}

TEST(ResumeRecord, IsReadFromItsTextAndAnythingElseDescribesNothing) {
    // The validator travels as Base64 because it has quotes of its own: InYxIg== is the four
    // characters "v1" with its quotes.
    const auto record = commands::parse_resume_record(
        R"({"file":"a.zip","url":"http://x/a.zip","sha512":"d","validatorBase64":"InYxIg=="})");
    EXPECT_EQ(record.file, "a.zip");
    EXPECT_EQ(record.url, "http://x/a.zip");
    EXPECT_EQ(record.sha512, "d");
    EXPECT_EQ(record.validator, "\"v1\"");

    // The last text is sound JSON with a Base64 value broken by a blank, so a validator that
    // cannot be decoded has to come out as absent, not as an empty string.
    for (const std::string text :
         {"", "junk", "[]", R"({"file":1})", R"({"file":"a.zip","validatorBase64":"In Y="})"}) {
        const auto junk = commands::parse_resume_record(text);
        EXPECT_TRUE(junk.url.empty() && junk.sha512.empty()) << text;
        EXPECT_EQ(junk.validator, std::nullopt) << text;
    }
}

// Empty text decodes to empty bytes, which differs from nullopt. "Y===" fails because one
// character carries six bits, less than a byte; "YW=j" and "YQ==YQ==" have padding before the end,
// and "-" belongs to the URL alphabet.
TEST(Base64, OnlyTheStandardAlphabetWithPaddingAtTheEndDecodes) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"", ""},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"YQ", std::nullopt},
        {"Y Q=", std::nullopt},
        {" YWJj", std::nullopt},
        {"YW=j", std::nullopt},
        {"YQ==YQ==", std::nullopt},
        {"Y===", std::nullopt},
        {"====", std::nullopt},
        {"YW-j", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(platform::base64_decode(text), bytes) << text;
}

namespace {

// Builds a listing in the archiver's layout. The block above the ten dashes describes the archive
// itself, and its Path must not be counted as an entry.
std::string listing_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = "--\nPath = package.zip\nType = zip\n\n----------\n";
    for (const auto& [path, size] : entries) text += "Path = " + path + "\nFolder = -\nSize = " + size + "\n\n";
    return text;
}

}  // namespace

TEST(PackageListing, RefusesNamelessEntriesAndSizesPastCounting) {
    // 18446744073709551610 + 5 is exactly the largest count, so the sum still fits. The empty size
    // of notes.txt is accepted.
    const auto good = commands::parse_package_listing(
        listing_of({{"App.app/a", "18446744073709551610"}, {"App.app/b", "5"}, {"notes.txt", ""}}));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->top_level_names, (std::vector<std::string>{"App.app", "notes.txt"}));
    EXPECT_EQ(good->size_of("App.app").file_bytes, std::numeric_limits<std::uintmax_t>::max());

    // In the fourth case each top-level name fits by itself and only the sum over both overflows.
    // 18446744073709551616 is one past 64 bits, so it fails as a number before any adding.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> refused{
        {"names an entry with no name at its top: \"/x\"", {{"App.app/a", "1"}, {"/x", "1"}}},
        {"names an entry with no name at its top: \"\"", {{"", "1"}}},
        {"gives sizes that add up past what can be counted",
         {{"App.app/a", "18446744073709551615"}, {"App.app/b", "1"}}},
        {"gives sizes that add up past what can be counted", {{"a/x", "18446744073709551615"}, {"b/x", "1"}}},
        {"gives a size that is not a number: \"18446744073709551616\"", {{"App.app/a", "18446744073709551616"}}},
        {"gives a size that is not a number: \"12x\"", {{"App.app/a", "12x"}}},
    };
    for (const auto& [why, entries] : refused) {
        const auto listing = commands::parse_package_listing(listing_of(entries));
        ASSERT_FALSE(listing) << why;
        EXPECT_EQ(listing.failure().text, "the package listing " + why);
    }
}

TEST(KernelTexts, ClockFiguresThatFitNoCountAreUnknown) {
    // A fraction is cut off, not rounded, and 0 stands for unknown. The processor itself must
    // still be described, whatever its clock figure says.
    const std::vector<std::pair<std::string, std::uint64_t>> cases{
        {"2400.512", 2400}, {"1e300", 0}, {"-5", 0}, {"nan", 0}, {"inf", 0}, {"18446744073709551616", 0}, {"junk", 0},
    };
    for (const auto& [figure, mhz] : cases) {
        const auto described = platform::processor_descriptions_in("processor\t: 0\ncpu MHz\t\t: " + figure + "\n");
        ASSERT_EQ(described.count("cpu0"), 1u) << figure;
        EXPECT_EQ(described.at("cpu0").cpuinfo_mhz, mhz) << figure;
    }
    // The figures are in kB and the results in bytes, so 4 becomes 4096, while the largest 64-bit
    // number times 1024 cannot be held and gives 0.
    const auto memory = platform::memory_figures_in("MemTotal: 18446744073709551615 kB\nSwapTotal: 4 kB\n");
    EXPECT_EQ(memory.total_memory, 0u);
    EXPECT_EQ(memory.total_swap, 4096u);
}

// The C library converts some character sets into sequences longer than
// UTF-8 allows (UCS-4 past U+10FFFF); the text handed on is still UTF-8.
TEST(BodyText, IsValidUtf8WhateverTheCharacterSetMakesOfIt) {
    // The units are U+200000, U+4000000 and U+7FFFFFFF, which the old long forms of UTF-8 wrote in
    // five or six bytes. The bytes searched for below are U+FFFD, the replacement character.
    for (const std::string& body : {"\x00\x20\x00\x00"s, "\x04\x00\x00\x00"s, "\x7f\xff\xff\xff"s}) {
        const auto text = platform::decode_body_text(body, "text/plain; charset=UCS-4BE");
        EXPECT_TRUE(utils::is_valid_utf8(text));
        EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
    }
    // A unit within range goes through unchanged, so the replacement is not applied to the whole
    // character set.
    EXPECT_EQ(platform::decode_body_text("\x00\x00\x00\x41"s, "text/plain; charset=UCS-4BE"), "A");
}
