// Release versions as descriptions and records give them: three lines, each
// read as a version; those that are versions must compare as a total order.

#include <vector>

#include "commands/release_version.hpp"
#include "fuzz_support.hpp"

using namespace installer;

namespace {

std::weak_ordering reversed(std::weak_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<commands::Version> versions;
    auto rest = fuzz::text_of(data, size);
    for (int line = 0; line < 3; ++line) {
        const auto [text, after] = fuzz::first_line_and_rest(rest);
        rest = after;
        if (auto version = commands::parse_version(text)) {
            // Every number of a version read fits, and it reads back the same.
            const auto again = commands::parse_version(version->text);
            FUZZ_PROPERTY(again && commands::compare(*again, *version) == 0);
            versions.push_back(std::move(version).value());
        }
    }
    for (const auto& a : versions) {
        FUZZ_PROPERTY(commands::compare(a, a) == 0);
        for (const auto& b : versions) {
            FUZZ_PROPERTY(commands::compare(a, b) == reversed(commands::compare(b, a)));
            for (const auto& c : versions) {
                if (commands::compare(a, b) <= 0 && commands::compare(b, c) <= 0)
                    FUZZ_PROPERTY(commands::compare(a, c) <= 0);
                if (commands::compare(a, b) == 0 && commands::compare(b, c) == 0)
                    FUZZ_PROPERTY(commands::compare(a, c) == 0);
            }
        }
    }
    return 0;
}
