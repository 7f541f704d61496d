// TRY gives the value of a result that has one and returns the failure, its words and its errno, from the
// function it is in; a result of void and a value that cannot be copied go through it too.
#include "base/error_or.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace {

ErrorOr<int> half(int number) {
    if (number % 2 != 0) return Failure{std::to_string(number) + " is odd", EDOM};
    return number / 2;
}

ErrorOr<int> quarter(int number, int* steps) {
    int once = TRY(half(number));
    ++*steps;
    return TRY(half(once));
}

ErrorOr<void> evenOnly(int number) {
    if (number % 2 != 0) return Failure{"odd"};
    return {};
}

ErrorOr<std::unique_ptr<int>> boxed(int number) {
    TRY(evenOnly(number));
    return std::make_unique<int>(number);
}

ErrorOr<int> unboxed(int number) {
    std::unique_ptr<int> box = TRY(boxed(number));
    return *box + 1;
}

TEST(ErrorOrTest, TryGivesTheValueOrReturnsTheFailureWithItsCode) {
    int steps = 0;
    ErrorOr<int> whole = quarter(12, &steps);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole, 3);
    EXPECT_EQ(steps, 1);

    steps = 0;
    ErrorOr<int> first = quarter(7, &steps);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "7 is odd");
    EXPECT_EQ(first.code(), EDOM);
    EXPECT_EQ(steps, 0) << "TRY returned before the next statement";

    ErrorOr<int> second = quarter(6, &steps);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "3 is odd");
    EXPECT_EQ(steps, 1);
}

TEST(ErrorOrTest, TryTakesVoidResultsAndValuesThatOnlyMove) {
    ErrorOr<int> kept = unboxed(4);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, 5);
    ErrorOr<int> refused = unboxed(5);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "odd");
    EXPECT_EQ(refused.code(), 0);
}

}  // namespace
