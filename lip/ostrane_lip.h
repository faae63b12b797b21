// OstraneLip: reads and rewrites the text fields of a lip-sync text file (".lip").
#pragma once

#include <optional>
#include <string>

class OstraneLip {
 public:
  OstraneLip() = default;
  ~OstraneLip();
  OstraneLip(const OstraneLip&) = delete;
  OstraneLip& operator=(const OstraneLip&) = delete;

  // Remembers the path of the lip file; the file itself is not touched. Always true.
  bool Open(const char* lipPath);
  void Close();
  bool IsOpen() const;

 private:
  std::optional<std::string> path;
};
