// Messages that more than one package operation prints.
#pragma once

namespace tzk::messages {

inline constexpr const char* kInvalidPackage = "TZK: Warning: Not a valid or usable tzk file: %s\n";
inline constexpr const char* kDataOutside =
    "TZK: Resource data lies outside the package file: %s\n";
inline constexpr const char* kBothReadAndWritten =
    "TZK: Error: file would be both read and written: %s\n";

}  // namespace tzk::messages
