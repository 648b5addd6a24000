/*
 * Finds the configured files of one type and turns each into a parsed and validated structure.
 * RetrieveByType filters the configuration, builds each path with CleanPath and calls ReadFile,
 * which opens the path through the stored function and runs Parse and then Validate. DefaultReader
 * supplies OpenFile as that function. Failures travel upwards as error values; RetrieveByType logs
 * them for each file and merges them into one error for the type.
 */
#include "components/message_format/enumeration_files/reader.h"

#include <sstream>

#include "components/logger/logger.h"
#include "components/message_format/enumeration_files/parser.h"
#include "components/strict_yaml/read_file.h"

namespace enumeration_files {

namespace {

// The whole file is read before a stream exists, so errors of the file system are reported here
// and not by Parse. The returned stream owns the content.
base::Result<std::unique_ptr<std::istream>> OpenFile(const std::string& path) {
  base::Result<std::string> content = strict_yaml::ReadRegularFile(path);
  if (!content) return base::Fail(content.error());
  return std::make_unique<std::istringstream>(std::move(*content));
}

}  // namespace

EnumerationFilesReader DefaultReader() { return EnumerationFilesReader(&OpenFile); }

std::string CleanPath(std::string_view base_directory, std::string_view name) {
  // A name that starts with "/" is still placed below a non-empty base: "b" and "/a" give "b//a",
  // which is reduced to "b/a".
  std::string joined =
      base_directory.empty() ? std::string(name) : fmt::format("{}/{}", base_directory, name);
  if (joined.empty()) return "";
  const bool rooted = joined.front() == '/';
  // The parts are views into joined, which must stay unchanged until the result is built.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the part before it unless that part is itself a kept "..". With nothing to
      // remove, a relative path keeps it and a rooted path drops it, so "/" with "../../x.yml"
      // gives "/x.yml".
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
  // Reached with nothing left for a path such as "a/..", which means the current directory. A
  // rooted path still has its "/" here.
  return out.empty() ? "." : out;
}

base::Result<EnumerationV1> EnumerationFilesReader::ReadFile(const std::string& path) const {
  base::Result<std::unique_ptr<std::istream>> stream = open_(path);
  if (!stream) return base::Fail(stream.error());
  // Parse reads from the stream that the open function returned, so the stream is held until
  // parsing is done.
  base::Result<EnumerationV1> enumeration = Parse(**stream);
  if (!enumeration) return enumeration;
  if (base::Error err = Validate(*enumeration)) return base::Fail(err);
  return enumeration;
}

// A failure does not end the loop, so one run reports every failing file of the type. The
// structures already loaded are dropped if any file failed.
base::Result<std::vector<EnumerationV1>> EnumerationFilesReader::RetrieveByType(
    const Enumerations& config, std::string_view type) const {
  std::vector<EnumerationV1> loaded;
  std::vector<std::string> failed;
  bool taken = false;
  for (const EnumerationFile& file : config.files) {
    if (file.tovri_type != type) continue;
    taken = true;
    base::Result<EnumerationV1> enumeration = ReadFile(CleanPath(config.base_directory, file.name));
    if (!enumeration) {
      logger::Error(fmt::format("failed to read file '{}'", file.name),
                    {{"error", enumeration.error()}});
      failed.push_back(file.name);
      continue;
    }
    loaded.push_back(std::move(*enumeration));
  }
  if (!failed.empty()) {
    // The names are joined with spaces, as in "[missing.yml bad.yml]". The sentinel is passed as
    // an argument and not as plain text, so that callers can still test for it with base::Is.
    return base::Fail(base::Errorf("{}: [{}]", ErrEnumerationReadFailed,
                                   fmt::format("{}", fmt::join(failed, " "))));
  }
  if (!taken) return base::Fail(base::Errorf("{}: type {}", ErrNoEnumerationFilesFound, type));
  return loaded;
}

}  // namespace enumeration_files
