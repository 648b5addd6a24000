#include "internal/config/datasets/load_datasets_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace datasets {

namespace {

// A datasets file describes a few hundred measurements; anything far beyond that size is not a
// datasets file (or a device that never ends, such as /dev/zero).
constexpr size_t kMaxFileSize = 64 << 20;

base::Result<std::string> readWholeFile(const std::string& path) {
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
  return content;
}

}  // namespace

base::Result<DatasetFile> loadDatasetsFile(const std::string& path) {
  base::Result<std::string> content = readWholeFile(path);
  if (!content) return base::Fail(content.error());
  return decodeDatasetFile(*content);
}

base::Result<DatasetFiles> LoadDatasetsFiles(const std::vector<config::DatasetsConfig>& configs) {
  DatasetFiles files;
  for (const config::DatasetsConfig& entry : configs) {
    base::Result<DatasetFile> file = loadDatasetsFile(entry.Filepath);
    if (!file) return base::Fail(file.error());
    files.insert_or_assign(entry.PelkanModel, std::move(*file));
  }
  return files;
}

}  // namespace datasets
