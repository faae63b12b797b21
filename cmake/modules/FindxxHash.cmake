# Finds xxHash's library and header (Debian: libxxhash-dev), for tzk's digests and for the
# projects that link tzk's installed static libraries. Gives the imported target xxHash::xxhash.
find_path(xxHash_INCLUDE_DIR xxhash.h DOC "Directory that holds xxHash's xxhash.h")
find_library(xxHash_LIBRARY NAMES xxhash DOC "xxHash's library")
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(xxHash REQUIRED_VARS xxHash_LIBRARY xxHash_INCLUDE_DIR)
if(xxHash_FOUND AND NOT TARGET xxHash::xxhash)
  add_library(xxHash::xxhash UNKNOWN IMPORTED)
  set_target_properties(xxHash::xxhash PROPERTIES IMPORTED_LOCATION "${xxHash_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${xxHash_INCLUDE_DIR}")
endif()
mark_as_advanced(xxHash_INCLUDE_DIR xxHash_LIBRARY)
