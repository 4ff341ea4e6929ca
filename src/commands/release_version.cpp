/*
 * Reads version texts into comparable parts and orders them. parse_version() cuts the text from
 * its end, first the build metadata, then the pre-release, and reads what remains as dotted
 * numbers; a bad piece ends the parse with a failure quoting the whole text. compare() walks the
 * numbers and then the pre-release identifiers, stopping at the first difference.
 */
#include "commands/release_version.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace installer::commands {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// Empty pieces are kept, so "1..0" yields "1", "" and "0", and an empty text yields one empty
// piece; the callers rely on this to refuse them. The pieces are views into `text`, which must
// outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (true) {
        const auto dot = text.find('.');
        pieces.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return pieces;
        text.remove_prefix(dot + 1);
    }
}

enum class Problem { None, NotAVersion, TooLarge };

// A number without a leading zero; TooLarge past 2^64 - 1.
Problem read_number(std::string_view digits, std::uint64_t& value) {
    // all_of is true for an empty range, so emptiness needs its own test.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return Problem::NotAVersion;
    // "0" alone passes, "01" does not.
    if (digits.size() > 1 && digits.front() == '0') return Problem::NotAVersion;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // 18446744073709551615 still fits; one more is reported as too large and not as a malformed
    // version.
    if (error == std::errc::result_out_of_range) return Problem::TooLarge;
    return error == std::errc() && end == digits.data() + digits.size() ? Problem::None : Problem::NotAVersion;
}

platform::Failure failure(std::string_view text, Problem problem) {
    const std::string quoted = "version \"" + std::string(text) + "\"";
    if (problem == Problem::TooLarge)
        return platform::Failure{quoted + " has a number too large to compare (past 64 bits)"};
    return platform::Failure{quoted + " is not a version (N.N.N with an optional -prerelease)"};
}

// Needs only `<`, so it serves numbers, strings and bools alike; for bools, false ranks below
// true.
template <typename T>
std::weak_ordering order_of(const T& left, const T& right) {
    return left < right   ? std::weak_ordering::less
           : right < left ? std::weak_ordering::greater
                          : std::weak_ordering::equivalent;
}

std::weak_ordering compare_identifiers(const VersionIdentifier& left, const VersionIdentifier& right) {
    if (left.numeric != right.numeric) return left.numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    return left.numeric ? order_of(left.number, right.number) : order_of(left.text, right.text);
}

}  // namespace

platform::Outcome<Version> parse_version(std::string_view text) {
    Version version{.numbers = {}, .prerelease = {}, .build = {}, .text = std::string(text)};
    std::string_view rest = text;
    // Build metadata goes first because it may hold hyphens: in "1.0+a-b" the hyphen must not
    // start a pre-release.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        for (const auto identifier : split_dots(version.build)) {
            if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
                return failure(text, Problem::NotAVersion);
            }
        }
        rest = rest.substr(0, plus);
    }
    std::optional<std::string_view> prerelease;
    // Only the first hyphen separates; "1.0-rc-1" has the single identifier "rc-1".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        prerelease = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
    }
    for (const auto piece : split_dots(rest)) {
        std::uint64_t number = 0;
        if (const auto problem = read_number(piece, number); problem != Problem::None) return failure(text, problem);
        version.numbers.push_back(number);
    }
    // The optional tells "1.0", which has no pre-release, from "1.0-", whose empty one is refused
    // in the loop below.
    if (!prerelease) return version;
    for (const auto piece : split_dots(*prerelease)) {
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_identifier_char)) {
            return failure(text, Problem::NotAVersion);
        }
        // Only an all-digit identifier is numeric, so "rc1" compares as text. Numeric ones also
        // pass through read_number, which refuses "1.0-01", while the build metadata in "1.0+01"
        // is accepted.
        VersionIdentifier identifier{
            .numeric = std::all_of(piece.begin(), piece.end(), is_digit), .number = 0, .text = std::string(piece)};
        if (identifier.numeric) {
            if (const auto problem = read_number(piece, identifier.number); problem != Problem::None) {
                return failure(text, problem);
            }
        }
        version.prerelease.push_back(std::move(identifier));
    }
    return version;
}

std::weak_ordering compare(const Version& left, const Version& right) {
    const auto count = std::max(left.numbers.size(), right.numbers.size());
    for (std::size_t at = 0; at < count; ++at) {
        // Padding with 0 makes "2.1" and "2.1.0" equal and puts "2.1" below "2.1.1".
        const std::uint64_t l = at < left.numbers.size() ? left.numbers[at] : 0;
        const std::uint64_t r = at < right.numbers.size() ? right.numbers[at] : 0;
        if (const auto order = order_of(l, r); order != 0) return order;
    }
    // A release ranks above every pre-release of it.
    const bool left_release = left.prerelease.empty(), right_release = right.prerelease.empty();
    // With true above false, 2.1.0 ranks over 2.1.0-rc.1, and two releases come out equivalent.
    if (left_release || right_release) return order_of(left_release, right_release);
    const auto shared = std::min(left.prerelease.size(), right.prerelease.size());
    for (std::size_t at = 0; at < shared; ++at) {
        if (const auto order = compare_identifiers(left.prerelease[at], right.prerelease[at]); order != 0) return order;
    }
    // All shared identifiers are equal here, so the longer list wins: "1.0-rc" is below
    // "1.0-rc.1".
    return order_of(left.prerelease.size(), right.prerelease.size());
}

}  // namespace installer::commands
