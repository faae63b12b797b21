// Messages that more than one package operation prints.
#pragma once

namespace tzk::messages {

inline constexpr const char* kCannotOpen = "TZK: Error opening file: %s\n";
inline constexpr const char* kCannotRead = "TZK: Error reading file: %s\n";
inline constexpr const char* kInvalidPackage = "TZK: Warning: Not a valid or usable tzk file: %s\n";
inline constexpr const char* kDataOutside =
    "TZK: Resource data lies outside the package file: %s\n";
inline constexpr const char* kBothReadAndWritten =
    "TZK: Error: file would be both read and written: %s\n";
// Memory for the operation could not be had; a rewrite then leaves every file as it was.
inline constexpr const char* kNoMemory = "TZK: Not enough memory: %s\n";
inline constexpr const char* kNoMemoryForRewrite =
    "TZK: Not enough memory, nothing was changed: %s\n";
// Another file has taken the package's path since its directory was read (another run rewrote
// it, or it was built anew): the offsets in memory do not describe it.
inline constexpr const char* kPackageChanged =
    "TZK: The package file is no longer the one that was opened: %s\n";

}  // namespace tzk::messages
