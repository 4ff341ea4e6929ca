// Decimal texts from the system (/proc/cpuinfo, the usage figures) are read
// with a '.' point, whatever locale the process runs in.

#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>

#include "utils/decimal_text.hpp"

namespace installer::testing {
namespace {

struct CommaDecimalPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// The process-wide C++ locale of a user who writes 1.234,5.
class CommaLocale {
public:
    CommaLocale() : previous_(std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint))) {}
    ~CommaLocale() { std::locale::global(previous_); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

private:
    std::locale previous_;
};

TEST(ParseDecimal, ReadsThePointWhateverTheLocale) {
    const CommaLocale comma;
    const struct {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"2394.454", 2394.454}, {"12.3 MHz", 12.3},    {"-0.5", -0.5}, {"7", 7.0},
        {"1,5", 1.0},  // a comma ends the number, as it does in the kernel's texts
        {"", std::nullopt},     {"MHz", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utils::parse_decimal(c.text), c.value);
    }
}

}  // namespace
}  // namespace installer::testing
