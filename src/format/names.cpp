#include "format/names.h"

#include <algorithm>

#include "platform/fs.h"

namespace tzk::names {

namespace {

using platform::AsciiUpper;

bool EqualsFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return AsciiUpper(x) == y; });
}

// The digits Windows takes after COM and LPT: 1-9, and the superscripts one, two and three, in
// the system code page (bytes 0xB9, 0xB2, 0xB3 of code page 1252) and in UTF-8.
bool IsDeviceDigit(std::string_view digit) {
  if (digit.size() == 1) {
    const auto c = static_cast<unsigned char>(digit[0]);
    return (c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (and COM and LPT with a
// superscript digit) in any case, alone or before an extension, and with trailing spaces before
// it: Windows opens all of these as the device.
bool IsWindowsDevice(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsFolded(base, device)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  return (EqualsFolded(stem, "COM") || EqualsFolded(stem, "LPT")) && IsDeviceDigit(base.substr(3));
}

// The characters Windows refuses anywhere in a name: ":" (a drive prefix or a stream), the
// wildcards and redirections of its shell, and the control bytes 1-31.
constexpr std::string_view kRefusedOnWindows = "<>:\"|?*";

bool IsRefusedOnWindows(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 1 && byte <= 31) || kRefusedOnWindows.find(c) != std::string_view::npos;
}

bool IsSafeComponent(std::string_view component, Rules rules) {
  if (component == "." || component == "..") return false;
  if (rules == Rules::kWindows) {
    if (component.back() == '.' || component.back() == ' ') return false;
    if (IsWindowsDevice(component)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string_view> Components(std::string_view name) {
  std::vector<std::string_view> components;
  ForEachComponent(name, [&components](std::string_view component) {
    components.push_back(component);
    return true;
  });
  return components;
}

std::string_view LastComponent(std::string_view name) {
  const auto last = std::find_if(name.rbegin(), name.rend(), IsSeparator);
  return name.substr(static_cast<std::size_t>(name.rend() - last));
}

bool IsSafe(std::string_view name, Rules rules) {
  if (name.empty() || IsSeparator(name.front()) || IsSeparator(name.back())) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  if (rules == Rules::kWindows && std::any_of(name.begin(), name.end(), IsRefusedOnWindows)) {
    return false;
  }
  if (rules == Rules::kPosix) {
    // Only "." and ".." are refused here, and each begins with a dot that begins a component:
    // the dots are found at the speed of a search for one byte, as names hold few.
    for (std::size_t dot = name.find('.'); dot != std::string_view::npos;
         dot = name.find('.', dot + 1)) {
      if (dot > 0 && !IsSeparator(name[dot - 1])) continue;
      std::size_t end = dot + 1;
      if (end < name.size() && name[end] == '.') ++end;
      if (end == name.size() || IsSeparator(name[end])) return false;
    }
    return true;
  }
  // Each component in place: IsSafe is asked of every name of a package, and a list of them
  // each time would be an allocation a name.
  return ForEachComponent(
      name, [rules](std::string_view component) { return IsSafeComponent(component, rules); });
}

bool HoldsBackslash(std::string_view name) { return name.find('\\') != std::string_view::npos; }

std::string JoinBelow(const std::string& base, std::string_view name) {
  std::string path = base;
  for (std::string_view component : Components(name)) {
    path = platform::JoinPath(path, std::string(component));
  }
  return path;
}

std::string FoldedForCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = IsSeparator(c) ? '/' : AsciiUpper(c);
  return folded;
}

}  // namespace tzk::names
