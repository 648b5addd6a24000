/*
 * Tests that errors stay recognisable by identity or by value through wrapping and joining, that
 * empty errors vanish from a join, and that Result carries either a value or an error.
 */
#include "components/base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

inline constexpr Sentinel ErrFirst{"first failure"};
inline constexpr Sentinel ErrSecond{"second failure"};
inline constexpr Sentinel ErrOther{"other failure"};

TEST(ErrorTest, EmptyMeansNoError) {
  Error err;
  EXPECT_FALSE(err);
  EXPECT_TRUE(err.Ok());
  EXPECT_EQ(err.Text(), "");
  EXPECT_FALSE(Is(err, ErrFirst));
}

TEST(ErrorTest, IdentitySurvivesDeepWrapping) {
  Error err = ErrFirst;
  // Each pass makes the previous error a cause of the new one, so the sentinel ends up five levels
  // down.
  for (int i = 0; i < 5; ++i) err = Errorf("layer {}: {}", i, err);
  EXPECT_EQ(err.Text(), "layer 4: layer 3: layer 2: layer 1: layer 0: first failure");
  EXPECT_TRUE(Is(err, ErrFirst));
  EXPECT_FALSE(Is(err, ErrOther));
}

TEST(ErrorTest, TextArgumentDoesNotWrap) {
  Error inner = ErrFirst;
  // Text() passes a plain string, which Errorf prints but does not record as a cause.
  Error err = Errorf("outer: {}", inner.Text());
  EXPECT_EQ(err.Text(), "outer: first failure");
  EXPECT_FALSE(Is(err, ErrFirst));
}

TEST(ErrorTest, JoinKeepsEveryMemberTestableAndDropsEmpty) {
  Error joined = Join(Error(ErrFirst), Error(), Errorf("wrapped: {}", ErrSecond));
  EXPECT_EQ(joined.Text(), "first failure\nwrapped: second failure");
  EXPECT_TRUE(Is(joined, ErrFirst));
  EXPECT_TRUE(Is(joined, ErrSecond));
  EXPECT_FALSE(Is(joined, ErrOther));

  // ErrSecond now lies four levels down: the inner join, joined, the "wrapped" error, then the
  // sentinel itself.
  Error nested = Errorf("outer: {}", Join(Error(), joined));
  EXPECT_TRUE(Is(nested, ErrSecond));
}

TEST(ErrorTest, JoinOfNothingIsEmpty) {
  EXPECT_FALSE(Join(Error(), Error()));
  EXPECT_FALSE(Join(std::vector<Error>{}));
}

TEST(ErrorTest, IsMatchesAValueWithoutIdentity) {
  Error plain = Error::New("plain");
  // Has the same text as plain but its own node, so the two are different values.
  Error other = Error::New("plain");
  Error wrapped = Errorf("ctx: {}", plain);
  EXPECT_TRUE(Is(wrapped, plain));
  EXPECT_FALSE(Is(wrapped, other));
  EXPECT_FALSE(Is(wrapped, Error(ErrFirst)));
}

TEST(ErrorTest, ResultCarriesValueOrError) {
  auto half = [](int v) -> Result<int> {
    if (v % 2 != 0) return Fail(Errorf("odd value {}", v));
    return v / 2;
  };
  // Dereferencing a Result needs a value, hence an assertion that ends the test.
  ASSERT_TRUE(half(4).has_value());
  EXPECT_EQ(*half(4), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_EQ(half(3).error().Text(), "odd value 3");
}

}  // namespace
}  // namespace base
