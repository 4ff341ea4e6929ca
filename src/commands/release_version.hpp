#pragma once

// Release versions and their order, the one reading used wherever the
// installer decides whether one release is newer than another.
//
// A version is numbers separated by dots ("2", "2.1", "2.1.0"), optionally
// followed by "-" and a pre-release ("2.1.0-rc.1") and by "+" and build
// metadata ("2.1.0+20261201"). Pre-release and build identifiers are
// [0-9A-Za-z-]+, separated by dots; a numeric one has no leading zero, and
// every number fits in 64 bits. Anything else ("v1.0.0", "2.1.0rc1", "1..0")
// is not a version.
//
// Order, by semantic-versioning precedence: the numbers compare as numbers,
// a missing one counting as 0 ("1.0" equals "1.0.0"); a pre-release ranks
// below its release; pre-release identifiers compare one by one, numeric
// ones as numbers, others as ASCII text, a numeric one below an
// alphanumeric one, and more identifiers above fewer when the rest are
// equal. Build metadata does not count ("2.0.0+1" equals "2.0.0+2").

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace installer::commands {

struct VersionIdentifier {
    // Numeric identifiers keep their value; alphanumeric ones their text.
    bool numeric = false;
    std::uint64_t number = 0;
    std::string text;
};

struct Version {
    std::vector<std::uint64_t> numbers;
    std::vector<VersionIdentifier> prerelease;  // empty: a release
    std::string build;                          // ignored by the order
    std::string text;                           // as written
};

// The version `text` names; the failure says why it is none.
platform::Outcome<Version> parse_version(std::string_view text);

// A total order over versions; "equivalent" for versions that differ only
// in trailing zero numbers or in build metadata.
std::weak_ordering compare(const Version& left, const Version& right);

inline std::weak_ordering operator<=>(const Version& left, const Version& right) { return compare(left, right); }
inline bool operator==(const Version& left, const Version& right) { return compare(left, right) == 0; }

}  // namespace installer::commands
