#include "components/logging_setup/configured_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace logging_setup {
namespace {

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
  output.Write(Entry(std::string(static_cast<size_t>(capacity), 'c')));
  const std::string cut = ReadAvailable(out[0]);
  ASSERT_GT(cut.size(), filler.size() + 4) << "nothing of the entry got through";
  ASSERT_LT(cut.size(), filler.size() + 4 + static_cast<size_t>(capacity) + 1);
  EXPECT_EQ(ReadAvailable(err[0]),
            "Failed to fire hook: write /dev/stdout: resource temporarily unavailable\n");
  output.Write(Entry("next"));
  output.Write(Entry("last"));
  EXPECT_EQ(ReadAvailable(out[0]), "\nmsg=next\nmsg=last\n");
  for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
}

}  // namespace
}  // namespace logging_setup
