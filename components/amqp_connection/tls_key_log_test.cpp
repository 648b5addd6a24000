#include "components/amqp_connection/tls_key_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace amqp_connection {
namespace {

TEST(TLSKeyLogTest, PlantedLinksAndSpecialFilesAreRefused) {
  auto dir =
      std::filesystem::temp_directory_path() / ("tv-keylog-links-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto victim = dir / "victim.txt";
  std::ofstream(victim) << "must stay\n";
  auto link = dir / "keys.txt";
  std::filesystem::create_symlink(victim, link);
  auto fifo = dir / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_FALSE(EnableTLSKeyLog(link.string()).Ok());
  EXPECT_FALSE(EnableTLSKeyLog(fifo.string()).Ok());
  EXPECT_FALSE(EnableTLSKeyLog(dir.string()).Ok());
  EXPECT_EQ(std::filesystem::file_size(victim), 10u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace amqp_connection
