// The floor `tzk list` and a single lookup are measured against: the directory block of a package
// read in one read and its records walked, with none of the checks, names or errors of the core.
// Without NAME it adds up the names' lengths and prints the count; with NAME it stops at the first
// record of that name and writes the resource's bytes to standard output.
//
//   tzk_bare_scan PACKAGE [NAME]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::int32_t Int32(const unsigned char* in) {
  std::int32_t value = 0;
  std::memcpy(&value, in, 4);  // little-endian, as the machines measured are
  return value;
}

bool ReadAt(int fd, void* out, std::size_t size, off_t at) {
  return ::pread(fd, out, size, at) == static_cast<ssize_t>(size);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tzk_bare_scan PACKAGE [NAME]\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 9) return 1;
  unsigned char trailer[9];
  if (!ReadAt(fd, trailer, 9, st.st_size - 9)) return 1;
  const std::int32_t count = Int32(trailer);
  const std::int64_t begin = Int32(trailer + 4);
  std::vector<unsigned char> directory(static_cast<std::size_t>(st.st_size - 9 - begin));
  if (!ReadAt(fd, directory.data(), directory.size(), begin)) return 1;
  const std::string wanted = argc == 3 ? argv[2] : "";
  std::size_t at = 0;
  std::uint64_t lengths = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto length = static_cast<std::size_t>(Int32(&directory[at]));
    const char* name = reinterpret_cast<const char*>(&directory[at + 4]);
    at += 4 + length;
    lengths += length;
    if (argc == 3 && length == wanted.size() && std::memcmp(name, wanted.data(), length) == 0) {
      std::vector<char> bytes(static_cast<std::size_t>(Int32(&directory[at + 4])));
      if (!ReadAt(fd, bytes.data(), bytes.size(), Int32(&directory[at]))) return 1;
      return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
    }
    at += 8;
  }
  if (argc == 3) return 1;
  std::printf("%d records, %llu bytes of names\n", count, static_cast<unsigned long long>(lengths));
  return 0;
}
