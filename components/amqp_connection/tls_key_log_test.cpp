/*
 * Checks that EnableTLSKeyLog refuses a symbolic link, a FIFO and a directory, and leaves the
 * link's target untouched.
 */
#include "components/amqp_connection/tls_key_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/base/testing/temporary_directory.h"

namespace amqp_connection {
namespace {

TEST(TLSKeyLogTest, PlantedLinksAndSpecialFilesAreRefused) {
  base::testing::TemporaryDirectory dir("tv-keylog-links");
  auto victim = dir / "victim.txt";
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // calls below.
  std::ofstream(victim) << "must stay\n";
  auto link = dir / "keys.txt";
  std::filesystem::create_symlink(victim, link);
  auto fifo = dir / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_FALSE(EnableTLSKeyLog(link.string()).Ok());
  EXPECT_FALSE(EnableTLSKeyLog(fifo.string()).Ok());
  EXPECT_FALSE(EnableTLSKeyLog(dir.Path().string()).Ok());
  // "must stay" and its newline make 10 bytes; truncation through the link would give 0.
  EXPECT_EQ(std::filesystem::file_size(victim), 10u);
}

}  // namespace
}  // namespace amqp_connection
