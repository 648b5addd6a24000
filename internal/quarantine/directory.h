// The quarantine directory: its entries' files, listed, read, written and removed.
//
// An entry is two files named after it: "<name>.body", the body byte for byte, and
// "<name>.json", its metadata (metadata.h). A name is the entry's sequence number in twelve
// digits, a dash and the time it was received in UTC: "000000000042-20261218T093000.123Z", so
// names sort oldest first. An entry counts when both files are there; its files are written
// under the suffix ".tmp" and renamed, the body first and the metadata last. Other files in the
// directory are neither counted nor removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "internal/quarantine/keeper.h"

namespace quarantine {

// ErrNoEntry is the identity of reading an entry that is not (or no longer) in the directory.
inline constexpr base::Sentinel ErrNoEntry{"no such quarantine entry"};

// kAllocationBytes is the unit in which the file systems that the service runs on give a file
// its space on the disk. An entry counts its files in whole units, so that the size limit bounds
// what the directory takes of the disk, not only the bytes written: a small entry takes two
// units, whatever it holds.
inline constexpr uint64_t kAllocationBytes = 4096;

// DiskBytes gives what an entry whose files hold metadata_size and body_size bytes takes of the
// disk: each file rounded up to whole kAllocationBytes. Pure.
uint64_t DiskBytes(uint64_t metadata_size, uint64_t body_size);

// StoredEntry is an entry found in the directory. A value.
struct StoredEntry {
  uint64_t sequence = 0;
  std::string name;    // its files are name + ".json" and name + ".body"
  uint64_t bytes = 0;  // what both files take of the disk (DiskBytes)
};

// EntryName gives the name of the entry with the sequence number received at the time.
std::string EntryName(uint64_t sequence, std::chrono::system_clock::time_point received);

// ListEntries gives the complete entries of the directory, oldest first; it changes nothing,
// so that a replay may run beside the service's writer. Thread-safe.
base::Result<std::vector<StoredEntry>> ListEntries(const std::string& directory);

// ReadEntry reads the entry of the name: its metadata and its body, checked against the size
// that the metadata records. An entry that is not there gives ErrNoEntry. Thread-safe.
base::Result<Entry> ReadEntry(const std::string& directory, std::string_view name);

// RemoveEntry removes the entry's files, the metadata first so that it stops counting at once.
// An entry already gone is no error. Thread-safe.
base::Error RemoveEntry(const std::string& directory, std::string_view name);

// ScanDirectory is ListEntries for the writer at its start: it makes the directory when it is
// missing, and removes what a crash can leave behind (temporary files, an entry's file without
// its twin). Only one writer may use a directory.
base::Result<std::vector<StoredEntry>> ScanDirectory(const std::string& directory);

// WriteEntry writes an entry atomically: each file into a temporary file that is flushed to the
// disk and then renamed, the body first and the metadata last, and then the directory flushed,
// so that after a power cut the entry is there whole or not at all. Gives what both files take
// of the disk (DiskBytes). On failure nothing of the entry is left. Only one writer may use a
// directory.
base::Result<uint64_t> WriteEntry(const std::string& directory, std::string_view name,
                                  std::string_view metadata, std::string_view body);

}  // namespace quarantine
