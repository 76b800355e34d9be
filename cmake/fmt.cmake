# SPDX-License-Identifier: BSD-2-Clause
# libfmt's headers, as the target fmt_headers for every directory: the kit
# compiles libfmt's own functions once (process-demos/kit/fmt_compiled.cpp),
# not in each of its sources as FMT_HEADER_ONLY does, and links no libfmt,
# so nothing extra is needed at run time, nor a libfmt built for the
# target. Debian's libfmt-dev keeps its CMake files under the build
# machine's multiarch folder (lib/x86_64-linux-gnu/cmake), which a build
# for another target does not search, though its headers serve any
# target. Such a build, without the target's own libfmt-dev, then takes
# those headers alone: linked into a folder of their own, so that nothing
# else of the build machine's /usr/include comes before the target's C
# library.
find_package(fmt QUIET GLOBAL)
add_library(fmt_headers INTERFACE)
if(TARGET fmt::fmt-header-only)
  get_target_property(fmt_include_dirs fmt::fmt-header-only INTERFACE_INCLUDE_DIRECTORIES)
else()
  find_path(FMT_INCLUDE_DIR fmt/format.h)
  if(NOT FMT_INCLUDE_DIR)
    message(FATAL_ERROR "libfmt's headers (Debian's libfmt-dev) are not on this machine")
  endif()
  set(fmt_include_dirs ${CMAKE_BINARY_DIR}/fmt-headers)
  file(MAKE_DIRECTORY ${fmt_include_dirs})
  file(CREATE_LINK ${FMT_INCLUDE_DIR}/fmt ${fmt_include_dirs}/fmt SYMBOLIC)
endif()
target_include_directories(fmt_headers SYSTEM INTERFACE ${fmt_include_dirs})
