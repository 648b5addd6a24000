/*
 * Takes configured paths to decoded datasets: each file is read whole and handed to the decoder,
 * and a failure of either step is passed on unchanged.
 */
#include "internal/config/datasets/load_datasets_files.h"

#include "components/strict_yaml/read_file.h"

namespace datasets {

base::Result<DatasetFile> LoadDatasetsFile(const std::string& path) {
  base::Result<std::string> content = strict_yaml::ReadRegularFile(path);
  if (!content) return base::Fail(content.error());
  return DecodeDatasetFile(*content);
}

base::Result<DatasetFiles> LoadDatasetsFiles(const std::vector<config::DatasetsConfig>& configs) {
  DatasetFiles files;
  for (const config::DatasetsConfig& entry : configs) {
    base::Result<DatasetFile> file = LoadDatasetsFile(entry.filepath);
    if (!file) return base::Fail(file.error());
    // A plain insert would keep the first entry of a repeated model instead of the last.
    files.insert_or_assign(entry.pelkan_model, std::move(*file));
  }
  return files;
}

}  // namespace datasets
