// Paths of the core's API (std::filesystem::path) and the names the platform takes (the system
// code page), to and from each other without passing through any other encoding.
#pragma once

#include <tzk/error.h>

#include <filesystem>
#include <string>

#include "common/error_from.h"
#include "platform/fs.h"

namespace tzk {

// The path a tool was given, as a std::filesystem::path.
inline std::filesystem::path PathOfName(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(platform::WidePath(name));
#else
  return std::filesystem::path(name);
#endif
}

// `path` as the platform takes it; false when it has no exact form in the system code page
// (Windows), `name` then holding a look-alike, for messages only.
inline bool NameOfPath(const std::filesystem::path& path, std::string* name) {
#ifdef _WIN32
  return platform::ToCodePage(path.wstring(), name);
#else
  *name = path.string();
  return true;
#endif
}

// The same, failing with kInexactName about `subject` where NameOfPath does.
inline Result<std::string> NameFor(const std::filesystem::path& path, Subject subject) {
  std::string name;
  if (!NameOfPath(path, &name)) return MakeError(ErrorCode::kInexactName, subject, name);
  return name;
}

}  // namespace tzk
