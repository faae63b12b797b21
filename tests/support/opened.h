// An opened Package in the core's tests: opened or the test fails, and its contents as one line.
#pragma once

#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <string>
#include <utility>

namespace tzk::test {

inline Package OpenOk(const std::string& path) {
  Result<Package> opened = Package::Open(path);
  EXPECT_TRUE(opened) << path;
  return std::move(opened).value();
}

// Every resource as name=contents, in directory order.
inline std::string Contents(const Package& package) {
  std::string all;
  for (const Entry& entry : package.Entries()) {
    Result<std::string> bytes = package.Read(entry);
    all += (all.empty() ? "" : " ") + entry.name + "=" + (bytes ? bytes.value() : "(error)");
  }
  return all;
}

}  // namespace tzk::test
