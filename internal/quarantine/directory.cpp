/*
 * Keeps each quarantine entry as two files in one directory, a metadata file and a body file that
 * share a name. An entry counts only when both are there, and the order of file operations rests
 * on this: WriteEntry puts the metadata in place last, RemoveEntry takes it away first. An
 * interruption can therefore leave temporary files or a lone half, which ListEntries passes over
 * and ScanDirectory deletes. There is no locking here, so ScanDirectory must not run during a
 * WriteEntry in the same directory, whose unfinished files it would remove.
 */
#include "internal/quarantine/directory.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "internal/quarantine/metadata.h"

namespace quarantine {
namespace {

namespace fs = std::filesystem;

// Scan cuts both of these with one length, so they must stay equally long.
constexpr std::string_view kMetadataSuffix = ".json";
constexpr std::string_view kBodySuffix = ".body";
constexpr std::string_view kTemporarySuffix = ".tmp";

// Reads errno, so it must be called before another system call can change it.
base::Error ErrnoError(std::string_view what, const std::string& path) {
  return base::Errorf("{} {}: {}", what, path, std::strerror(errno));
}

std::string PathOf(const std::string& directory, std::string_view name, std::string_view suffix) {
  return fmt::format("{}/{}{}", directory, name, suffix);
}

// SequenceOf gives the sequence number of an entry's name, or nothing for a name that is not
// one: digits, a dash, and a rest without slashes.
std::optional<uint64_t> SequenceOf(std::string_view name) {
  // "000000000042-x" gives 42. A number too large for 64 bits is refused, as are "42-", whose rest
  // is only the dash, and "42-a/b", whose slash would make the path point into another directory.
  uint64_t sequence = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), sequence);
  if (ec != std::errc() || end == name.data()) return std::nullopt;
  std::string_view rest(end, static_cast<size_t>(name.data() + name.size() - end));
  if (rest.size() < 2 || rest.front() != '-' || rest.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  return sequence;
}

base::Error WriteFile(const std::string& path, std::string_view data) {
  // A leftover file is emptied and reused, but a symbolic link in its place makes the open fail.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) return ErrnoError("create", path);
  base::Error err;
  // write may take only part of the data, so the loop goes on from where it stopped; empty data
  // still leaves an empty file.
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = ErrnoError("write", path);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed here, before WriteEntry renames the file, so that a final name does not
  // appear for data still in memory. The first error is the one kept.
  if (!err && ::fsync(fd) != 0) err = ErrnoError("flush", path);
  if (::close(fd) != 0 && !err) err = ErrnoError("close", path);
  return err;
}

base::Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return base::Fail(base::Errorf("{}: {}", ErrNoEntry, path));
  if (fd < 0) return base::Fail(ErrnoError("open", path));
  std::string data;
  char chunk[65536];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Built before close, which may overwrite errno.
      auto err = ErrnoError("read", path);
      ::close(fd);
      return base::Fail(err);
    }
    if (n == 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

base::Error SyncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoError("open", directory);
  base::Error err;
  if (::fsync(fd) != 0) err = ErrnoError("flush", directory);
  ::close(fd);
  return err;
}

// Units gives how many kAllocationBytes a file of size bytes takes.
uint64_t Units(uint64_t size) { return (size + kAllocationBytes - 1) / kAllocationBytes; }

base::Error RemoveFile(const std::string& path) {
  // A file that is already gone counts as removed, so a removal can be repeated.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return ErrnoError("remove", path);
}

// Found is what the directory holds of one entry's name.
struct Found {
  bool metadata = false;
  bool body = false;
  uint64_t bytes = 0;
};

// Scan lists the complete entries; with clean, it also removes the temporary files and the
// halves of entries.
base::Result<std::vector<StoredEntry>> Scan(const std::string& directory, bool clean) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return base::Fail(base::Errorf("list {}: {}", directory, ec.message()));
  std::map<std::string, Found> found;
  std::vector<base::Error> errs;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return base::Fail(base::Errorf("list {}: {}", directory, ec.message()));
    std::string file = it->path().filename().string();
    std::error_code file_ec;
    if (!it->is_regular_file(file_ec)) continue;
    std::string_view stem = file;
    if (stem.ends_with(kTemporarySuffix)) {
      stem.remove_suffix(kTemporarySuffix.size());
      // Only temporary files named like an entry are removed; others are left alone.
      if (clean && SequenceOf(stem)) errs.push_back(RemoveFile(it->path().string()));
      continue;
    }
    const bool metadata = stem.ends_with(kMetadataSuffix);
    if (!metadata && !stem.ends_with(kBodySuffix)) continue;
    stem.remove_suffix(kMetadataSuffix.size());  // both suffixes have five characters
    if (!SequenceOf(stem)) continue;
    Found& f = found[std::string(stem)];
    (metadata ? f.metadata : f.body) = true;
    uint64_t size = it->file_size(file_ec);
    f.bytes += file_ec ? 0 : DiskBytes(size, 0);
  }
  std::vector<StoredEntry> entries;
  for (const auto& [name, f] : found) {
    if (f.metadata && f.body) {
      entries.push_back({.sequence = *SequenceOf(name), .name = name, .bytes = f.bytes});
    } else if (clean) {
      errs.push_back(RemoveFile(PathOf(directory, name, f.body ? kBodySuffix : kMetadataSuffix)));
    }
  }
  if (auto err = base::Join(errs)) return base::Fail(err);
  // The map is in text order, which differs from number order past twelve digits: 1000000000000
  // would come before 999999999999.
  std::sort(entries.begin(), entries.end(), [](const StoredEntry& a, const StoredEntry& b) {
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.name < b.name;
  });
  return entries;
}

}  // namespace

// Each file is rounded up by itself: one byte of metadata and kAllocationBytes + 1 of body take 1
// + 2 = 3 units. A size of 0 takes none, so Scan can add up the files one at a time and reach the
// same total.
uint64_t DiskBytes(uint64_t metadata_size, uint64_t body_size) {
  return (Units(metadata_size) + Units(body_size)) * kAllocationBytes;
}

std::string EntryName(uint64_t sequence, std::chrono::system_clock::time_point received) {
  return fmt::format("{:012}-{}", sequence, FormatTime(received, true));
}

base::Result<std::vector<StoredEntry>> ListEntries(const std::string& directory) {
  return Scan(directory, false);
}

base::Result<std::vector<StoredEntry>> ScanDirectory(const std::string& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return base::Fail(base::Errorf("make directory {}: {}", directory, ec.message()));
  return Scan(directory, true);
}

base::Result<Entry> ReadEntry(const std::string& directory, std::string_view name) {
  if (!SequenceOf(name)) return base::Fail(base::Errorf("{}: {}", ErrNoEntry, name));
  auto text = ReadFile(PathOf(directory, name, kMetadataSuffix));
  if (!text) return base::Fail(text.error());
  auto metadata = DecodeMetadata(*text);
  if (!metadata) {
    return base::Fail(base::Errorf("quarantine entry {}: {}", name, metadata.error()));
  }
  auto body = ReadFile(PathOf(directory, name, kBodySuffix));
  if (!body) return base::Fail(body.error());
  // A body whose length differs from the recorded one is refused rather than given back cut short.
  if (body->size() != metadata->size) {
    return base::Fail(base::Errorf("quarantine entry {}: the body has {} bytes, the metadata {}",
                                   name, body->size(), metadata->size));
  }
  return Entry{.endpoint = std::move(metadata->endpoint),
               .answer = metadata->answer,
               .reason = std::move(metadata->reason),
               .received = metadata->received,
               .body = std::move(*body),
               .body_unread = false};
}

base::Error RemoveEntry(const std::string& directory, std::string_view name) {
  if (!SequenceOf(name)) return base::Errorf("{}: {}", ErrNoEntry, name);
  if (auto err = RemoveFile(PathOf(directory, name, kMetadataSuffix))) return err;
  return RemoveFile(PathOf(directory, name, kBodySuffix));
}

base::Result<uint64_t> WriteEntry(const std::string& directory, std::string_view name,
                                  std::string_view metadata, std::string_view body) {
  const std::string body_path = PathOf(directory, name, kBodySuffix);
  const std::string metadata_path = PathOf(directory, name, kMetadataSuffix);
  const std::string body_temporary = body_path + std::string(kTemporarySuffix);
  const std::string metadata_temporary = metadata_path + std::string(kTemporarySuffix);
  // Both files are complete under temporary names before either rename, so a full disk shows up
  // here, while no final name has been touched.
  base::Error err = WriteFile(body_temporary, body);
  if (!err) err = WriteFile(metadata_temporary, metadata);
  if (!err && ::rename(body_temporary.c_str(), body_path.c_str()) != 0) {
    err = ErrnoError("rename", body_temporary);
  }
  // The metadata comes last: the entry counts from this rename on.
  if (!err && ::rename(metadata_temporary.c_str(), metadata_path.c_str()) != 0) {
    err = ErrnoError("rename", metadata_temporary);
  }
  // The renames are sure to survive a power loss only once the directory itself is flushed.
  if (!err) err = SyncDirectory(directory);
  if (!err) return DiskBytes(metadata.size(), body.size());
  // Whichever step failed, all four names are cleared, so files of an earlier entry with the same
  // name go too. Failures to remove are ignored, and the caller gets the error that stopped the
  // write.
  for (const std::string* path :
       {&metadata_path, &body_path, &metadata_temporary, &body_temporary}) {
    (void)RemoveFile(*path);
  }
  return base::Fail(err);
}

}  // namespace quarantine
