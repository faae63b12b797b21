// Messages to standard output, each one a printf-style format ending in "\n".
#pragma once

#include <string>

namespace tzk::platform {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Print(const char* format, ...);

// While a sink is set, messages are appended to it instead of being printed; nullptr restores
// standard output. For tests, and for callers that report messages in their own way.
void CaptureOutput(std::string* sink);

}  // namespace tzk::platform
