# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686).
#
#   cmake -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# or the "windows" preset, which also runs the tests under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(tzk_mingw_triplet i686-w64-mingw32)
# The posix thread model: GoogleTest uses std::mutex, which the win32 model of GCC 12 lacks.
set(CMAKE_C_COMPILER ${tzk_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tzk_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${tzk_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tzk_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads linked in: an .exe runs without any DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
