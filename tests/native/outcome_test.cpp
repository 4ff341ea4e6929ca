/*
 * Pins down the contract of Outcome and of the Failure it carries: which side is held, what
 * reading the wrong side throws, and how system errors become failures. The cases go from plain
 * values through move-only ones to the void form, and end with os_failure, which has to keep both
 * readable words and a number.
 */
#include "platform/outcome.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include "platform/os_error.hpp"

namespace {

using installer::platform::Failure;
using installer::platform::Outcome;

// A text value and a failure never pass for each other: text becomes a
// failure only when named one.
TEST(Outcome, HoldsAValueOrAFailureAndSaysWhich) {
    const Outcome<std::string> value = std::string("made");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "made");
    EXPECT_EQ(value->size(), 4u);
    // Reading the side that is not held throws rather than giving an empty failure; the cast only
    // discards the result.
    EXPECT_THROW((void)value.failure(), std::bad_variant_access);

    const Outcome<std::string> failed = Failure{"not made"};
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.failure().text, "not made");
    EXPECT_EQ(failed.failure().kind, Failure::Kind::Plain);
    EXPECT_EQ(failed.failure().os_error, 0);
    EXPECT_THROW((void)failed.value(), std::bad_variant_access);
}

// unique_ptr has no copy, so this compiles only while value() on an rvalue hands the content out
// by move.
TEST(Outcome, MovesOutValuesThatCannotBeCopied) {
    Outcome<std::unique_ptr<int>> held = std::make_unique<int>(7);
    const std::unique_ptr<int> taken = std::move(held).value();
    EXPECT_EQ(*taken, 7);

    Outcome<std::unique_ptr<int>> failed = Failure{"gone"};
    const Failure failure = std::move(failed).failure();
    EXPECT_EQ(failure.text, "gone");
}

TEST(Outcome, AnEmptyCheckIsASuccess) {
    const Outcome<void> passed;
    EXPECT_TRUE(passed);
    // The void form reports the wrong side with bad_optional_access, not the bad_variant_access of
    // the forms with a value.
    EXPECT_THROW((void)passed.failure(), std::bad_optional_access);

    const Outcome<void> refused = Failure{"refused", Failure::Kind::Refused};
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure().text, "refused");
    EXPECT_EQ(refused.failure().kind, Failure::Kind::Refused);
}

// The page keys on the number in the words; callers key on the field.
TEST(Outcome, SystemFailuresKeepTheirErrorNumber) {
    const Failure full = installer::platform::os_failure(ENOSPC);
    EXPECT_EQ(full.text, "No space left on device (os error 28)");
    EXPECT_EQ(full.os_error, ENOSPC);

    const Failure from_code = installer::platform::os_failure(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(from_code.text, "Permission denied (os error 13)");
    EXPECT_EQ(from_code.os_error, EACCES);

    // A future error belongs to another category, so its number is no errno: os_error stays 0 and
    // the text gets no "(os error ...)" ending.
    const Failure foreign = installer::platform::os_failure(std::make_error_code(std::future_errc::no_state));
    EXPECT_EQ(foreign.os_error, 0);
    EXPECT_EQ(foreign.text, std::make_error_code(std::future_errc::no_state).message());
}

}  // namespace
