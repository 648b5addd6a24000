// The AMQP client creates its OpenSSL contexts internally and offers no key-log hook, so this
// file defines SSL_CTX_new itself: the dynamic linker binds the client's calls to this
// definition, which creates the context with the real function and, once key logging is on,
// installs the key-log callback on it.
#include "components/amqp_connection/tls_key_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace amqp_connection {
namespace {

std::mutex key_log_mu;
int key_log_fd = -1;  // guarded by key_log_mu
std::atomic<bool> key_log_on{false};

void WriteKeyLogLine(const SSL* /*ssl*/, const char* line) {
  std::lock_guard lock(key_log_mu);
  if (key_log_fd < 0) return;
  std::string text = std::string(line) + "\n";
  // A key line lost to a full disk only weakens a debugging aid; nothing to report it to.
  [[maybe_unused]] ssize_t n = ::write(key_log_fd, text.data(), text.size());
}

using SSLCtxNew = SSL_CTX* (*)(const SSL_METHOD*);

SSLCtxNew RealSSLCtxNew() {
  static SSLCtxNew real = reinterpret_cast<SSLCtxNew>(dlsym(RTLD_NEXT, "SSL_CTX_new"));
  return real;
}

std::string& KeyLogFile() {
  static std::string path = kTLSKeyLogFile;  // guarded by key_log_mu
  return path;
}

}  // namespace

std::string TLSKeyLogFile() {
  std::lock_guard lock(key_log_mu);
  return KeyLogFile();
}

void SetTLSKeyLogFile(std::string path) {
  std::lock_guard lock(key_log_mu);
  KeyLogFile() = std::move(path);
}

base::Error EnableTLSKeyLog(const std::string& path) {
  // The file lies in a shared directory: a link planted there must not redirect the secrets,
  // and nothing but a regular file is emptied (O_NONBLOCK: a FIFO must not block the open).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                  0600);
  if (fd < 0) return base::Error::New(fmt::format("open {}: {}", path, std::strerror(errno)));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return base::Error::New(fmt::format("open {}: not a regular file that can be emptied", path));
  }
  // An existing file keeps its mode on open; secrets must not stay readable by others.
  if (::fchmod(fd, 0600) != 0) {
    int saved = errno;
    ::close(fd);
    return base::Error::New(fmt::format("chmod {}: {}", path, std::strerror(saved)));
  }
  std::lock_guard lock(key_log_mu);
  if (key_log_fd >= 0) ::close(key_log_fd);
  key_log_fd = fd;
  key_log_on = true;
  return {};
}

}  // namespace amqp_connection

extern "C" SSL_CTX* SSL_CTX_new(const SSL_METHOD* method) {
  auto real = amqp_connection::RealSSLCtxNew();
  if (real == nullptr) return nullptr;
  SSL_CTX* ctx = real(method);
  if (ctx != nullptr && amqp_connection::key_log_on) {
    SSL_CTX_set_keylog_callback(ctx, amqp_connection::WriteKeyLogLine);
  }
  return ctx;
}
