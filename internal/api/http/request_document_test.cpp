/*
 * Checks the log entries that WarnInvalid and WarnUndecodable leave when long and short inputs
 * alternate. Five warnings go out, three on the test's thread and two on a second one, into a
 * captured log. Their entries are then compared in order with texts built from Describe and
 * CutText, so leftovers of a longer warning would show as a mismatch.
 */
#include "internal/api/http/request_document.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "components/logger/caller.h"
#include "components/logger/logger.h"
#include "components/logger/testing/captured_log.h"
#include "internal/api/http/describe.h"

namespace api_http {
namespace {

// The warnings reuse their thread's buffers: a long warning and then short ones each come out
// whole, with nothing of the one before, on every thread.
TEST(RequestDocumentTest, EachWarningComesOutWholeAfterALongerOne) {
  OpenEventRequest long_doc;
  long_doc.header.rolling_stock_number = std::string(100 * 1024, '<');
  OpenEventRequest short_doc;
  short_doc.header.message_type = "t";
  const base::Error long_error = base::Error::New(std::string(50 * 1024, '\xff'));
  const base::Error short_error = base::Error::New("header: rolling stock number is empty");
  // Both long inputs must really exceed the cutting limits, or the calls below would not put a cut
  // text before a short one.
  ASSERT_TRUE(Describe(long_doc).ends_with(" more bytes cut]"));
  ASSERT_TRUE(CutText(long_error.Text()).ends_with(" more bytes cut]"));
  // One location serves all five calls, so a single function name and file:line is expected of
  // each entry.
  const std::source_location loc = std::source_location::current();

  std::vector<logger::Entry> entries;
  {
    logger::CapturedLog log;
    logger::SetReportCaller(true);
    WarnInvalid(long_doc, long_error, loc);
    WarnInvalid(short_doc, short_error, loc);
    WarnUndecodable(short_error, loc);
    // Joining at once fixes the order of the entries: the second thread's two come last, before
    // Entries is read.
    std::jthread([&] {
      WarnUndecodable(long_error, loc);
      WarnInvalid(short_doc, short_error, loc);
    }).join();
    entries = log.Entries();
  }

  struct Want {
    std::string message;
    std::string error;
  };
  const Want wants[] = {
      {"received invalid request: " + Describe(long_doc), CutText(long_error.Text())},
      {"received invalid request: " + Describe(short_doc), short_error.Text()},
      {"invalid request json", short_error.Text()},
      {"invalid request json", CutText(long_error.Text())},
      {"received invalid request: " + Describe(short_doc), short_error.Text()},
  };
  // Fatal on a mismatch, since the loop indexes wants by the position in entries.
  ASSERT_EQ(entries.size(), std::size(wants));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    const logger::Entry& entry = entries[i];
    EXPECT_EQ(entry.level, logger::Level::kWarning);
    EXPECT_EQ(entry.message, wants[i].message);
    ASSERT_EQ(entry.fields.size(), 1u);
    EXPECT_EQ(entry.fields[0].key, "error");
    EXPECT_EQ(logger::FieldText(entry, "error"), wants[i].error);
    EXPECT_EQ(entry.func, logger::FunctionName(loc.function_name()));
    EXPECT_EQ(entry.file, std::string(loc.file_name()) + ":" + std::to_string(loc.line()));
  }
}

}  // namespace
}  // namespace api_http
