/*
 * Exercises the environment cache and the two identity getters. Cached values outlive a test, so
 * each LookupEnv test has a variable name of its own, and later changes to the environment serve
 * to show that the first value found is kept.
 */
#include "components/train_identity/identity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace train_identity {
namespace {

TEST(LookupEnvTest, FirstFoundValueIsKeptMissingIsReadAgain) {
  const char* name = "TRAIN_IDENTITY_TEST_CACHE";
  ::unsetenv(name);
  // This miss must not be cached, or the value set next would stay unseen.
  EXPECT_EQ(LookupEnv(name), std::make_pair(std::string(), false));
  ::setenv(name, "first", 1);
  EXPECT_EQ(LookupEnv(name), std::make_pair(std::string("first"), true));
  ::setenv(name, "second", 1);
  EXPECT_EQ(LookupEnv(name), std::make_pair(std::string("first"), true));
  ::unsetenv(name);
  // Even removing the variable does not drop the cached value.
  EXPECT_EQ(LookupEnv(name), std::make_pair(std::string("first"), true));
}

TEST(LookupEnvTest, EmptyValueCountsAsSet) {
  const char* name = "TRAIN_IDENTITY_TEST_EMPTY";
  ::setenv(name, "", 1);
  EXPECT_EQ(LookupEnv(name), std::make_pair(std::string(), true));
}

TEST(LookupEnvTest, ConcurrentReadersSeeOneValue) {
  const char* name = "TRAIN_IDENTITY_TEST_THREADS";
  ::setenv(name, "v", 1);
  // Sized up front, so each thread writes its own element and needs no lock.
  std::vector<std::string> seen(8);
  {
    // The jthreads join when this scope ends, before the results are read.
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i, name] { seen[i] = LookupEnv(name).first; });
    }
  }
  for (const auto& v : seen) EXPECT_EQ(v, "v");
}

// Runs before anything else in this process reads the identity variables.
TEST(IdentityTest, TypeIsUpperCasedNumberIsUnchanged) {
  ::setenv("ZELK_RSU_TYPE", "drax23m", 1);
  ::setenv("ZELK_RSU_NR", "", 1);
  EXPECT_EQ(GetRollingStockRSUType().value(), "DRAX23M");
  // Set but empty is a value, not ErrNotFound.
  EXPECT_EQ(GetRollingStockNumber().value(), "");
  ::setenv("ZELK_RSU_TYPE", "other", 1);
  EXPECT_EQ(GetRollingStockRSUType().value(), "DRAX23M");
}

TEST(IdentityTest, ErrNotFoundText) {
  base::Error err = ErrNotFound;
  EXPECT_EQ(err.Text(), "environment variable not found");
  EXPECT_TRUE(base::Is(err, ErrNotFound));
}

}  // namespace
}  // namespace train_identity
