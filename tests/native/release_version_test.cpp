/*
 * Pins down which texts parse as a release version and how parsed versions compare. One test feeds
 * parse_version texts it must accept and texts it must refuse, and checks the whole failure
 * message of the refused ones. The other turns texts into values through a small helper, compares
 * every pair of a sorted list, and then checks equality for texts that differ only in missing
 * numbers or build metadata.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/release_version.hpp"

namespace commands = installer::commands;

namespace {

commands::Version version(const std::string& text) {
    auto parsed = commands::parse_version(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.failure().text);
    // The expectation above has already failed the test for an unreadable text; the empty Version
    // only lets the remaining comparisons run on.
    return parsed ? std::move(parsed).value() : commands::Version{};
}

}  // namespace

TEST(ReleaseVersion, OnlyVersionsAreRead) {
    for (const char* valid :
         {"2", "1.0", "1.2.3", "1.2.3.4", "0.0.0", "18446744073709551615.0", "1.0.0-rc.1", "1.0.0-0a", "1.0.0-rc-1.x-y",
          "1.0.0-0", "1.0.0+build.01", "1.0.0-beta+exp.sha.5114f85"}) {
        EXPECT_TRUE(commands::parse_version(valid)) << valid;
    }
    const std::string not_a_version = "is not a version (N.N.N with an optional -prerelease)";
    const std::string too_large = "has a number too large to compare (past 64 bits)";
    struct Case {
        const char* text;
        const std::string& reason;
    };
    // Leading zeros are refused in numbers and in numeric prerelease parts (01.0, rc.01) but
    // accepted in build metadata (build.01 above). 18446744073709551616 is 2^64, one more than the
    // largest number in the valid list, so it gets the other reason.
    const std::vector<Case> invalid{
        {"", not_a_version},
        {"v1.0.0", not_a_version},
        {"2.1.0rc1", not_a_version},
        {"1a", not_a_version},
        {"1..0", not_a_version},
        {".1", not_a_version},
        {"1.", not_a_version},
        {"01.0", not_a_version},
        {"1.0.0-", not_a_version},
        {"1.0.0-rc..1", not_a_version},
        {"1.0.0-rc.01", not_a_version},
        {"1.0.0-rc_1", not_a_version},
        {"1.0.0+", not_a_version},
        {"1.0.0+a+b", not_a_version},
        {" 1.0.0", not_a_version},
        {"1.0.0\n", not_a_version},
        {"-1.0", not_a_version},
        {"+1", not_a_version},
        {"1.0/..", not_a_version},
        {"1.18446744073709551616", too_large},
        {"1.0.0-99999999999999999999", too_large},
    };
    for (const auto& c : invalid) {
        const auto parsed = commands::parse_version(c.text);
        // Stops the test if a text parsed after all, because the next line reads the failure.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.failure().text, "version \"" + std::string(c.text) + "\" " + c.reason);
    }
}

TEST(ReleaseVersion, VersionsOrderByPrecedence) {
    // Ascending; every pair is checked both ways, so the order is consistent
    // (and transitive) across the whole chain, not just between neighbours.
    const std::vector<std::string> ascending{
        "0.9",
        "1.0.0-0",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1",
        "1.9.0",
        "1.10.0",
        "2",
        "2.1.0-rc1",
        "2.1.0",
        "10",
        "18446744073709551615",
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            // Prerelease parts made of digits compare as numbers: for i = 2 and j = 3, 1.0.0-2
            // must come before 1.0.0-10, which a comparison by characters would turn round.
            const auto order = version(ascending[i]) <=> version(ascending[j]);
            EXPECT_EQ(order < 0, i < j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(order == 0, i == j) << ascending[i] << " vs " << ascending[j];
        }
    }
    // Missing numbers count as 0, and build metadata does not count.
    for (const auto& [left, right] : std::vector<std::pair<const char*, const char*>>{
             {"1.0", "1.0.0"}, {"1", "1.0.0.0"}, {"2.0.0+1", "2.0.0+2"}, {"2.0.0-rc.1+a", "2.0.0-rc.1"}}) {
        EXPECT_TRUE(version(left) == version(right)) << left << " vs " << right;
    }
}
