# SPDX-License-Identifier: BSD-2-Clause
# cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DWORK_DIR=... -DOUTPUT_DIR=...
#       [-DHOST_ARCH=arm64 -DTARGET_ELFUTILS_DEBS=...] -P build_deb.cmake
# Builds the .deb as Debian builds its own: dpkg-buildpackage with the
# rules in debian/, which compress, strip and work out Depends by policy
# and cross-build for another architecture. dpkg-buildpackage writes beside
# the source it builds, so it builds a copy inside WORK_DIR, and nothing is
# written outside the build folder; the .deb is then copied to OUTPUT_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
set_source_date_epoch(${SOURCE_DIR})

set(copy ${WORK_DIR}/source)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${copy})
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/* ${SOURCE_DIR}/.*)
foreach(entry IN LISTS entries)
  # Neither git's data nor any build folder, this one above all.
  if(entry MATCHES "^(\\.git|build)$")
    continue()
  endif()
  set(path ${SOURCE_DIR}/${entry})
  cmake_path(IS_PREFIX path "${BINARY_DIR}" NORMALIZE holds_build_folder)
  if(holds_build_folder)
    continue()
  endif()
  file(COPY ${path} DESTINATION ${copy})
endforeach()

# dpkg-deb lowers the time of a file newer than SOURCE_DATE_EPOCH to it, but
# keeps an older one's: a file installed straight from the source (the
# copyright file) would carry its checkout time. Every copied file takes
# the one time instead.
execute_process(COMMAND find . -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  WORKING_DIRECTORY ${copy} COMMAND_ERROR_IS_FATAL ANY)

set(build_options -b -us -uc)
if(HOST_ARCH)
  # -d: a cross build takes its libraries from the cross toolchain's
  # packages, which dpkg-checkbuilddeps does not count as arm64 ones.
  list(APPEND build_options -a${HOST_ARCH} -d)
  # The package's own configure extracts the target's libdw and libelf
  # from the same .deb files (cmake/elfutils.cmake).
  set(ENV{TARGET_ELFUTILS_DEBS} ${TARGET_ELFUTILS_DEBS})
endif()
# The project's suite tests the programs; the packaged build only builds.
set(ENV{DEB_BUILD_OPTIONS} "nocheck $ENV{DEB_BUILD_OPTIONS}")
execute_process(COMMAND dpkg-buildpackage ${build_options}
  WORKING_DIRECTORY ${copy} COMMAND_ERROR_IS_FATAL ANY)

file(GLOB debs ${WORK_DIR}/*.deb)
if(NOT debs)
  message(FATAL_ERROR "dpkg-buildpackage made no .deb in ${WORK_DIR}")
endif()
file(COPY ${debs} DESTINATION ${OUTPUT_DIR})
