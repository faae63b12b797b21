// The floor a threaded extraction is measured against: every resource of a package written to
// its file below DIR on four threads, with nothing a careful extraction does beside. The package
// is read whole into memory first; then each thread takes every fourth resource, makes its
// directories (one that exists is fine), and creates, writes and closes the file by path: no
// staged file, no link checks, no callbacks, no order.
//
//   tzk_bare_extract PACKAGE DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <tzk/tzk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;

bool MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (::mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteOne(const std::string& path, const char* bytes, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOENT && MakeParents(path)) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes, size) == static_cast<ssize_t>(size);
  return ::close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tzk_bare_extract PACKAGE DIR\n");
    return 2;
  }
  tzk::Result<tzk::Package> opened = tzk::Package::Open(argv[1]);
  if (!opened) return 1;
  const tzk::Package& package = opened.value();
  std::string data;
  for (const tzk::Entry& entry : package.Entries()) {
    const std::size_t end = std::size_t{entry.offset} + entry.size;
    if (end > data.size()) data.resize(end);
  }
  // One read of the data area.
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::pread(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
    return 1;
  }
  ::close(fd);
  const std::string dir = argv[2];
  std::vector<std::thread> threads;
  std::vector<int> failed(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::vector<tzk::Entry>& entries = package.Entries();
      for (std::size_t i = static_cast<std::size_t>(t); i < entries.size(); i += kThreads) {
        const tzk::Entry& entry = entries[i];
        if (!WriteOne(dir + "/" + entry.name, data.data() + entry.offset, entry.size)) {
          ++failed[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const int f : failed) {
    if (f != 0) return 1;
  }
  return 0;
}
