/*
 * Checks ReadRegularFile against real files in a temporary directory: content read directly and
 * through a link, then a table of refusals compared by their full error text.
 */
#include "components/strict_yaml/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/base/testing/temporary_directory.h"

namespace strict_yaml {
namespace {

class ReadRegularFileTest : public ::testing::Test {
 protected:
  base::testing::TemporaryDirectory dir_{"read_file_test"};
};

TEST_F(ReadRegularFileTest, OnlyRegularFilesWithinTheLimit) {
  const std::string file = (dir_ / "a.yml").string();
  std::ofstream(file) << "0123456789";
  // Nothing opens the pipe for writing, so a blocking open for reading would hang the test here
  // instead of failing it.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir_ / "link").string();
  std::filesystem::create_symlink(file, link);

  EXPECT_EQ(*ReadRegularFile(file), "0123456789");
  EXPECT_EQ(*ReadRegularFile(link), "0123456789");  // a link to a regular file is one
  // The limit is inclusive: ten bytes pass a limit of 10, and the first table row refuses the same
  // file at 9.
  EXPECT_EQ(*ReadRegularFile(file, 10), "0123456789");
  struct Case {
    std::string path;
    size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {file, 9, "read " + file + ": file larger than 9 bytes"},
      {dir_.Path().string(), kMaxFileSize, "read " + dir_.Path().string() + ": Is a directory"},
      {fifo, kMaxFileSize, "read " + fifo + ": not a regular file"},
      {"/dev/zero", kMaxFileSize, "read /dev/zero: not a regular file"},
      {(dir_ / "missing").string(), kMaxFileSize,
       "open " + (dir_ / "missing").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = ReadRegularFile(c.path, c.limit);
    // ASSERT ends the test before error() is asked of a result that holds a value.
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

}  // namespace
}  // namespace strict_yaml
