# The public headers, and where programs include them from: <tzk/package/ostrane_tzk.h>,
# <tzk/lip/ostrane_lip.h> and so on. Installed, they sit under include/tzk/. A project that adds
# this one as a subdirectory reaches them under the same names through forwarding headers made in
# the build tree, so that each header has one real file and include guards hold.
# Each is installed as tzk/ followed by its path here, but the core's own header, which is
# <tzk/tzk.h>.
set(tzk_public_headers
  package/tzk.h
  package/ostrane_tzk.h
  package/verify.h
  package/recover.h
  lip/ostrane_lip.h
  lip/recover.h
  platform/output.h
  platform/cancel.h)

set(tzk_forward_dir ${PROJECT_BINARY_DIR}/include)
function(tzk_public_name header out)
  if(header STREQUAL "package/tzk.h")
    set(${out} tzk.h PARENT_SCOPE)
  else()
    set(${out} ${header} PARENT_SCOPE)
  endif()
endfunction()

foreach(header IN LISTS tzk_public_headers)
  tzk_public_name(${header} name)
  set(forward ${tzk_forward_dir}/tzk/${name})
  set(text "#include \"${PROJECT_SOURCE_DIR}/${header}\"\n")
  if(EXISTS ${forward})
    file(READ ${forward} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${forward} "${text}")
  endif()
endforeach()
target_include_directories(tzk_platform PUBLIC $<BUILD_INTERFACE:${tzk_forward_dir}>)
