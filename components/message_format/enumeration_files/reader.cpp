#include "components/message_format/enumeration_files/reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "components/logger/logger.h"
#include "components/message_format/enumeration_files/parser.h"

namespace enumeration_files {

namespace {

// An enumeration file lays out one message body; anything far beyond this size is not one (or
// is a device that never ends, such as /dev/zero).
constexpr size_t kMaxFileSize = 16 << 20;

base::Result<std::unique_ptr<std::istream>> openFile(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return base::Fail(base::Errorf("open {}: {}", path, std::strerror(errno)));
  std::string content;
  char buffer[16384];
  while (true) {
    size_t n = std::fread(buffer, 1, sizeof(buffer), file.get());
    content.append(buffer, n);
    if (content.size() > kMaxFileSize) {
      return base::Fail(base::Errorf("read {}: file larger than {} bytes", path, kMaxFileSize));
    }
    if (n < sizeof(buffer)) break;
  }
  if (std::ferror(file.get())) {
    return base::Fail(base::Errorf("read {}: {}", path, std::strerror(errno)));
  }
  return std::make_unique<std::istringstream>(std::move(content));
}

}  // namespace

EnumerationFilesReader DefaultReader() { return EnumerationFilesReader(&openFile); }

std::string cleanPath(std::string_view base_directory, std::string_view name) {
  std::string joined =
      base_directory.empty() ? std::string(name) : fmt::format("{}/{}", base_directory, name);
  if (joined.empty()) return "";
  const bool rooted = joined.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

base::Result<EnumerationV1> EnumerationFilesReader::readFile(const std::string& path) const {
  base::Result<std::unique_ptr<std::istream>> stream = open_(path);
  if (!stream) return base::Fail(stream.error());
  base::Result<EnumerationV1> enumeration = Parse(**stream);
  if (!enumeration) return enumeration;
  if (base::Error err = Validate(*enumeration)) return base::Fail(err);
  return enumeration;
}

base::Result<std::vector<EnumerationV1>> EnumerationFilesReader::RetrieveByType(
    const Enumerations& config, std::string_view type) const {
  std::vector<EnumerationV1> loaded;
  std::vector<std::string> failed;
  bool taken = false;
  for (const EnumerationFile& file : config.Files) {
    if (file.TovriType != type) continue;
    taken = true;
    base::Result<EnumerationV1> enumeration = readFile(cleanPath(config.BaseDirectory, file.Name));
    if (!enumeration) {
      logger::Error(fmt::format("failed to read file '{}'", file.Name),
                    {{"error", enumeration.error()}});
      failed.push_back(file.Name);
      continue;
    }
    loaded.push_back(std::move(*enumeration));
  }
  if (!failed.empty()) {
    return base::Fail(base::Errorf("{}: [{}]", ErrEnumerationReadFailed,
                                   fmt::format("{}", fmt::join(failed, " "))));
  }
  if (!taken) return base::Fail(base::Errorf("{}: type {}", ErrNoEnumerationFilesFound, type));
  return loaded;
}

}  // namespace enumeration_files
