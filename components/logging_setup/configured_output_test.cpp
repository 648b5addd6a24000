/*
 * Feeds entries straight to ConfiguredOutput::Write, without the process-wide logger, and compares
 * the bytes that arrive. One test provokes a partial write through a small non-blocking pipe and
 * checks how the following entries begin. The other writes to real files and compares them with
 * what FormatText and FormatJSON give for the same entries.
 */
#include "components/logging_setup/configured_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "components/base/testing/temporary_directory.h"
#include "components/logger/format.h"

namespace logging_setup {
namespace {

// Reads until read gives zero or an error. On the non-blocking pipes used here an empty pipe ends
// the loop with EAGAIN; a blocking one would hang while its write end is open.
std::string ReadAvailable(int fd) {
  std::string out;
  char buffer[8192];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

logger::Entry Entry(std::string message) {
  logger::Entry e;
  e.message = std::move(message);
  return e;
}

TEST(ConfiguredOutputTest, EntryAfterACutLineStartsOnALineOfItsOwn) {
  int out[2];
  int err[2];
  ASSERT_EQ(::pipe2(out, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_NONBLOCK | O_CLOEXEC), 0);
  // The kernel may grant more than was asked for, so the sizes below are derived from the value it
  // returns.
  const int capacity = ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  ASSERT_GE(capacity, 4096);
  ConfiguredOutput output(
      StdoutTarget{.fd = out[1],
                   .err_fd = err[1],
                   .level = logger::Level::kInfo,
                   .format = [](const logger::Entry& e) { return "msg=" + e.message + "\n"; }},
      {});
  // An entry larger than the pipe's room: part of it gets through, then the write fails.
  const std::string filler(static_cast<size_t>(capacity) / 2, 'f');
  ASSERT_EQ(::write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  // With a capacity of 4096 the line takes 4101 bytes and at most 2048 are free. A line of at most
  // PIPE_BUF bytes would be refused whole instead of being cut, and stdout_cut_ would stay false.
  output.Write(Entry(std::string(static_cast<size_t>(capacity), 'c')));
  const std::string cut = ReadAvailable(out[0]);
  // The bounds for a capacity of 4096: more than 2052 bytes, so that the entry got past "msg=",
  // and fewer than 6149, the filler plus the whole line.
  ASSERT_GT(cut.size(), filler.size() + 4) << "nothing of the entry got through";
  ASSERT_LT(cut.size(), filler.size() + 4 + static_cast<size_t>(capacity) + 1);
  EXPECT_EQ(ReadAvailable(err[0]),
            "Failed to fire hook: write /dev/stdout: resource temporarily unavailable\n");
  output.Write(Entry("next"));
  output.Write(Entry("last"));
  // Draining the pipe made room again. The first entry brings the newline that ends the cut line
  // and clears stdout_cut_, so the second has none.
  EXPECT_EQ(ReadAvailable(out[0]), "\nmsg=next\nmsg=last\n");
  for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
}

// Each line is the entry's line in its form, whole, also after a longer one: standard output in
// the text form appended by its function, the log file in the JSON form.
TEST(ConfiguredOutputTest, WritesTheLinesOfTheForms) {
  base::testing::TemporaryDirectory dir("configured_output");
  const std::string out_path = (dir / "stdout").string();
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  auto file = std::make_shared<RotatingFileWriter>((dir / "app.log").string(), 1 << 20);
  ConfiguredOutput output(StdoutTarget{.fd = out,
                                       .err_fd = 2,
                                       .level = logger::Level::kInfo,
                                       .format =
                                           [](std::string& line, const logger::Entry& e) {
                                             logger::AppendText(
                                                 line, e, logger::TimestampStyle::kMilliseconds);
                                           }},
                          {FileTarget{.level = logger::Level::kInfo, .writer = file}});
  // The long entry comes first so that the thread's line buffer has grown before the short and the
  // empty one reuse it; leftovers would show up in their lines. Its "<" stays one byte in the text
  // form but takes six in JSON.
  std::vector<logger::Entry> entries = {Entry(std::string(100 * 1024, '<')), Entry("short"),
                                        Entry("")};
  entries[1].fields = {{"error", "boom"}, {"count", 3}};
  std::string want_out;
  std::string want_file;
  for (const logger::Entry& entry : entries) {
    output.Write(entry);
    want_out += logger::FormatText(entry, logger::TimestampStyle::kMilliseconds);
    want_file += logger::FormatJSON(entry);
  }
  ::close(out);
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The writer is still alive here, so the log file must hold its lines without having been
  // closed.
  EXPECT_EQ(read(out_path), want_out);
  EXPECT_EQ(read(dir / "app.log"), want_file);
}

}  // namespace
}  // namespace logging_setup
