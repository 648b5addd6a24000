// LoadDatasetsFiles: reading the datasets file of every configured pelkan model.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "components/base/error.h"
#include "internal/config/datasets/datasets.h"
#include "internal/config/datasets_config.h"

namespace datasets {

// DatasetFiles maps a pelkan model name to the content of its datasets file.
using DatasetFiles = std::map<std::string, DatasetFile>;

// LoadDatasetsFiles reads every configured file in list order and stores it under its pelkan
// model; a later entry with the same model replaces an earlier one. The first file that cannot
// be read or decoded ends the loading with that failure and no map. Nothing is validated here.
// Thread-safe.
base::Result<DatasetFiles> LoadDatasetsFiles(const std::vector<config::DatasetsConfig>& configs);

// LoadDatasetsFile reads and decodes one datasets file, which must be a regular file of at most
// 16 MiB. Thread-safe.
base::Result<DatasetFile> LoadDatasetsFile(const std::string& path);

// DecodeDatasetFile decodes the first YAML document of a datasets file's content. Keys that the
// format does not name are ignored; scalars are read by the YAML 1.2 core schema and merge keys
// are honoured; a key that occurs twice in one mapping, a value of the wrong kind, a text
// without any document and a document whose aliases reach too many nodes are errors.
// Thread-safe.
base::Result<DatasetFile> DecodeDatasetFile(std::string_view content);

}  // namespace datasets
