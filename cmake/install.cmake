# What `cmake --install` puts in place, and the release packages CPack makes from it.
#
# Two components: "runtime" (tzkbuilder, tzk, README, LICENSE) and "development" (the static
# libraries, their headers and a CMake package, so that find_package(tzk CONFIG REQUIRED) gives
# tzk::package and tzk::lip). The libraries link tzk::platform, which is installed and exported
# with them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  # A Windows user unpacks one folder: the programs and their documents side by side.
  set(tzk_bin_dir .)
  set(tzk_doc_dir .)
else()
  set(tzk_bin_dir ${CMAKE_INSTALL_BINDIR})
  set(tzk_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS tzkbuilder tzk RUNTIME DESTINATION ${tzk_bin_dir} COMPONENT runtime)
install(FILES README.md LICENSE DESTINATION ${tzk_doc_dir} COMPONENT runtime)
if(WIN32)
  # A short README for users, with the line ends Notepad shows.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/doc/README-windows.txt)
  file(READ ${PROJECT_SOURCE_DIR}/doc/README-windows.txt tzk_readme)
  string(CONFIGURE "${tzk_readme}" tzk_readme @ONLY)
  string(REPLACE "\r\n" "\n" tzk_readme "${tzk_readme}")
  string(REPLACE "\n" "\r\n" tzk_readme "${tzk_readme}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.txt "${tzk_readme}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION . COMPONENT runtime)
endif()

# tzk::package and tzk::lip are what a program links; each brings the library of every area they
# stand on (src/CMakeLists.txt), which are installed and exported with them.
set(tzk_area_libraries tzk_platform tzk_common tzk_format tzk_read tzk_build tzk_extract tzk_edit
  tzk_check tzk_lip_core tzk_overlay tzk_faces tzk_sum)
foreach(library IN LISTS tzk_area_libraries)
  string(REPLACE "tzk_" "" name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${name})
endforeach()
set_target_properties(tzk_package PROPERTIES EXPORT_NAME package)
set_target_properties(tzk_lip PROPERTIES EXPORT_NAME lip)
install(TARGETS ${tzk_area_libraries} tzk_package tzk_lip EXPORT tzkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The public headers, include/tzk/ as it is in the source tree: <tzk/tzk.h>,
# <tzk/package/ostrane_tzk.h>.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tzk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)

set(tzk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tzk)
install(EXPORT tzkTargets NAMESPACE tzk:: DESTINATION ${tzk_cmake_dir} COMPONENT development)
# The platform library runs work on threads: a consumer links the system's thread library too.
# The sums link the digest libraries: on POSIX systems OpenSSL's libcrypto and xxHash, found by
# the module installed beside the package's files; on Windows the system's bcrypt alone.
if(WIN32)
  set(tzk_digest_dependencies "")
else()
  set(tzk_digest_dependencies
    "find_dependency(OpenSSL COMPONENTS Crypto)\n"
    "list(APPEND CMAKE_MODULE_PATH \"\${CMAKE_CURRENT_LIST_DIR}\")\n"
    "find_dependency(xxHash)\n")
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/modules/FindxxHash.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tzk COMPONENT development)
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/tzkConfig.cmake
  "include(CMakeFindDependencyMacro)\nfind_dependency(Threads)\n" ${tzk_digest_dependencies}
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/tzkTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tzkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tzkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tzkConfigVersion.cmake
  DESTINATION ${tzk_cmake_dir} COMPONENT development)

# Release packages: for Windows a ZIP of the programs and their documents; for Linux a TGZ and a
# .deb of everything.
set(CPACK_PACKAGE_NAME tzk)
set(CPACK_PACKAGE_VENDOR "tzk developers")
set(CPACK_PACKAGE_CONTACT "tzk developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};tzk;runtime;/")
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  find_program(tzk_dpkg_shlibdeps dpkg-shlibdeps)
  if(tzk_dpkg_shlibdeps)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libssl3, libxxhash0")
  endif()
endif()
include(CPack)
