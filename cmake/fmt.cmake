# SPDX-License-Identifier: BSD-2-Clause
# libfmt, used header-only, as the target fmt::fmt-header-only for every
# directory. Debian's libfmt-dev keeps its CMake files under the build
# machine's multiarch folder (lib/x86_64-linux-gnu/cmake), which a build
# for another target does not search, though its headers serve any
# target. Such a build, without the target's own libfmt-dev, then takes
# those headers alone: linked into a folder of their own, so that nothing
# else of the build machine's /usr/include comes before the target's C
# library.
find_package(fmt QUIET GLOBAL)
if(NOT TARGET fmt::fmt-header-only)
  find_path(FMT_INCLUDE_DIR fmt/format.h)
  if(NOT FMT_INCLUDE_DIR)
    message(FATAL_ERROR "libfmt's headers (Debian's libfmt-dev) are not on this machine")
  endif()
  set(fmt_headers_only ${CMAKE_BINARY_DIR}/fmt-headers)
  file(MAKE_DIRECTORY ${fmt_headers_only})
  file(CREATE_LINK ${FMT_INCLUDE_DIR}/fmt ${fmt_headers_only}/fmt SYMBOLIC)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED GLOBAL)
  set_target_properties(fmt::fmt-header-only PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1
    INTERFACE_INCLUDE_DIRECTORIES ${fmt_headers_only})
endif()
