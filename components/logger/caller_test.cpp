/*
 * Checks the caller text of log entries in two ways: FunctionName alone on written-out signatures,
 * and real log calls whose entries are read back from a CapturedLog. The log tests copy the
 * entries out before the CapturedLog's scope ends, so the later checks read the copy. The expected
 * line number comes from __LINE__ + 1 just above the log call, so those two lines must stay
 * together.
 */
#include "components/logger/caller.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"

namespace logger {
namespace {

TEST(CallerTest, FunctionNameFromSignatures) {
  struct Case {
    const char* signature;
    const char* want;
  };
  // In "std::map<T, int> ns::A::t(T) [with T = int]" the " [with " tail goes first, the space
  // inside the angle brackets is kept, the next one drops the return type, and "(" ends the name.
  // In "ns::A::lam() const::<lambda(int, int)>" only " const" stands between ")" and "::", so the
  // name goes on. "ns::operation" guards against taking a similar word for an operator.
  const Case cases[] = {
      {"int main()", "main"},
      {"ns::A::A()", "ns::A::A"},
      {"ns::A::~A()", "ns::A::~A"},
      {"void ns::A::f() const", "ns::A::f"},
      {"static int ns::A::s()", "ns::A::s"},
      {"virtual void ns::A::v()", "ns::A::v"},
      {"void ns::A::rr() &&", "ns::A::rr"},
      {"long long unsigned int ns::ull()", "ns::ull"},
      {"const char* ns::A::g()", "ns::A::g"},
      {"std::map<T, int> ns::A::t(T) [with T = int]", "ns::A::t"},
      {"void ns::B<T>::f() [with T = std::vector<int>]", "ns::B<T>::f"},
      {"std::map<std::basic_string<char>, int> ns::B<std::pair<int, int> >::m(int)",
       "ns::B<std::pair<int, int> >::m"},
      {"void ns::A::operator()(int)", "ns::A::operator()"},
      {"bool ns::A::operator<(const ns::A&) const", "ns::A::operator<"},
      {"ns::A& ns::A::operator<<(int)", "ns::A::operator<<"},
      {"int ns::A::operator->*(int)", "ns::A::operator->*"},
      {"int ns::A::operator[](int)", "ns::A::operator[]"},
      {"bool ns::operator==(const B<int>&, const B<int>&)", "ns::operator=="},
      {"ns::A::operator bool() const", "ns::A::operator bool"},
      {"ns::A::operator std::vector<int, std::allocator<int> >() const",
       "ns::A::operator std::vector<int, std::allocator<int> >"},
      {"static void* ns::A::operator new(size_t)", "ns::A::operator new"},
      {"int ns::operator\"\"_q(long long unsigned int)", "ns::operator\"\"_q"},
      {"ns::A::lam() const::<lambda(int, int)>", "ns::A::lam::<lambda>"},
      {"ns::{anonymous}::anon()::<lambda()>::<lambda()>",
       "ns::{anonymous}::anon::<lambda>::<lambda>"},
      {"void (* ns::fp())(ns::X)", "ns::fp"},
      {"void ns::operation()", "ns::operation"},
  };
  for (const Case& c : cases) EXPECT_EQ(FunctionName(c.signature), c.want) << c.signature;
}

struct Reporter {
  int line = 0;
  void Report() {
    auto log = [this] {
      line = __LINE__ + 1;
      Info("from a lambda");
    };
    log();
  }
};

TEST(CallerTest, LogReportsQualifiedFunctionAndFileLine) {
  Reporter reporter;
  std::vector<Entry> entries;
  {
    CapturedLog log;
    SetReportCaller(true);
    reporter.Report();
    entries = log.Entries();
  }

  ASSERT_EQ(entries.size(), 1u);
  // "{anonymous}" is GCC's spelling of an unnamed namespace, so this text depends on the compiler.
  EXPECT_EQ(entries[0].func, "logger::{anonymous}::Reporter::Report::<lambda>");
  std::string suffix = "caller_test.cpp:" + std::to_string(reporter.line);
  EXPECT_TRUE(entries[0].file.ends_with(suffix)) << entries[0].file;
}

// An entry kept and refilled by its caller: each log call sets its time and caller anew and
// leaves its message and fields as given.
TEST(CallerTest, LogOfAPreparedEntry) {
  // The stale caller texts are not empty, so the checks can tell a replaced or cleared value from
  // one left alone.
  Entry entry{.level = Level::kWarning,
              .time = {},
              .message = "first",
              .func = "stale",
              .file = "stale.cpp:1",
              .fields = {{"error", "boom"}}};
  std::vector<Entry> entries;
  int line = 0;
  {
    CapturedLog log;
    SetReportCaller(true);
    line = __LINE__ + 1;
    Log(entry);
    SetReportCaller(false);
    entry.message = "second";
    Log(entry);
    entry.level = Level::kDebug;  // not admitted: the entry stays as it is
    entry.message = "third";
    Log(entry);
    entries = log.Entries();
  }
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "first");
  // GoogleTest builds the class name from the suite and test names, so renaming the test changes
  // this text.
  EXPECT_EQ(entries[0].func, "logger::{anonymous}::CallerTest_LogOfAPreparedEntry_Test::TestBody");
  EXPECT_TRUE(entries[0].file.ends_with("caller_test.cpp:" + std::to_string(line)))
      << entries[0].file;
  EXPECT_EQ(FieldText(entries[0], "error"), "boom");
  EXPECT_NE(entries[0].time, std::chrono::system_clock::time_point{});
  EXPECT_EQ(entries[1].message, "second");
  EXPECT_EQ(entries[1].func, "");
  EXPECT_EQ(entries[1].file, "");
  EXPECT_EQ(entry.message, "third");
  // The refused third call left the time of the second one in place.
  EXPECT_EQ(entry.time, entries[1].time);
}

}  // namespace
}  // namespace logger
