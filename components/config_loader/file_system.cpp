#include "components/config_loader/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace config_loader {

namespace {

base::Error osError(const std::string& path, int err) {
  return base::Error::New(fmt::format("open {}: {}", path, std::strerror(err)));
}

}  // namespace

base::Result<std::string> ReadOSFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::Fail(osError(path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return base::Fail(osError(path, err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return base::Fail(base::Error::New(fmt::format("read {}: is a directory", path)));
  }
  // Opened without blocking so that opening a pipe cannot hang; reads may block again.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return base::Fail(base::Error::New(fmt::format("read {}: {}", path, std::strerror(err))));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace config_loader
