// An Error as the tests compare it: its code, its Subject, its path and its name.
#pragma once

#include <tzk/error.h>

#include <ostream>
#include <string>

namespace tzk::test {

struct Seen {
  ErrorCode code;
  Subject subject;
  std::string path;
  std::string name;
  bool operator==(const Seen& other) const {
    return code == other.code && subject == other.subject && path == other.path &&
           name == other.name;
  }
};

inline void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "code " << static_cast<int>(seen.code) << ", subject " << static_cast<int>(seen.subject)
       << ", " << seen.path << ", " << seen.name;
}

inline Seen SeenOf(const Error& error) {
  return {error.code, error.subject, error.path, error.name};
}

}  // namespace tzk::test
