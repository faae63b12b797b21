#!/usr/bin/env bash
# The Windows part of CI: installs the MinGW-w64 cross compiler and 32-bit wine on a fresh
# Debian 12 machine, then builds the 32-bit Windows executables and runs the whole test suite
# under wine. Run as root from the repository root. Any failure, the install included, fails
# the run.
set -euo pipefail

cd "$(dirname "$0")/.."

# The cross compiler and 32-bit wine, and what the build needs besides: CMake, Ninja, a native
# compiler (the tests build a native tzkbuilder too), the GoogleTest sources, CLI11's headers and
# xxHash's header, used in its header-only form; SHA-256 comes from the system's CNG.
packages=(g++-mingw-w64-i686 wine wine32:i386 cmake ninja-build g++ googletest libcli11-dev
  libxxhash-dev)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "windows.sh: adding the i386 architecture for 32-bit wine"
  dpkg --add-architecture i386
fi
echo "windows.sh: installing ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! apt-get update; then
  echo "windows.sh: apt-get update failed" >&2
  exit 1
fi
if ! apt-get install -y "${packages[@]}"; then
  echo "windows.sh: installing ${packages[*]} failed" >&2
  exit 1
fi

# An install that reported success but left something out must not pass unnoticed either.
for tool in i686-w64-mingw32-g++-posix wine cmake ninja g++; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows.sh: $tool is not installed" >&2
    exit 1
  fi
done
if [ ! -f /usr/include/CLI/CLI.hpp ]; then
  echo "windows.sh: CLI11's headers (/usr/include/CLI, package libcli11-dev) are missing" >&2
  exit 1
fi
if [ ! -f /usr/include/xxhash.h ]; then
  echo "windows.sh: xxHash's header (/usr/include/xxhash.h, package libxxhash-dev) is missing" >&2
  exit 1
fi
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "windows.sh: the GoogleTest sources (/usr/src/googletest, package googletest) are missing" >&2
  exit 1
fi

cmake --workflow --preset windows
