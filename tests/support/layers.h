// Layers of a stack as the tests set them up: a package written record by record, in the order
// given (so that it may hold a name twice), or a folder of loose files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {

struct LayerPlan {
  bool folder = false;
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
};

// A package layer of `files`, and a folder layer of them.
inline LayerPlan P(std::vector<std::pair<std::string, std::string>> files) {
  return {false, std::move(files)};
}
inline LayerPlan F(std::vector<std::pair<std::string, std::string>> files) {
  return {true, std::move(files)};
}

// Writes `plan` as layer number `at` in the working directory: "layerN.tzk" or the folder
// "layerN"; its path.
inline std::string MakeLayer(const LayerPlan& plan, std::size_t at) {
  const std::string path = "layer" + std::to_string(at) + (plan.folder ? "" : ".tzk");
  if (plan.folder) {
    std::filesystem::create_directory(path);
    for (const auto& [name, bytes] : plan.files) WriteFile(path + "/" + name, bytes);
    return path;
  }
  std::string data;
  std::vector<RawEntry> entries;
  for (const auto& [name, bytes] : plan.files) {
    entries.push_back(
        {name, static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(bytes.size())});
    data += bytes;
  }
  WriteFile(path, RawPackage(data, entries));
  return path;
}

}  // namespace tzk::test
