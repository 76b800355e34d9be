# SPDX-License-Identifier: BSD-2-Clause
# elfutils' libdw and libelf (Debian's libdw-dev and libelf-dev), which the
# builder reads a compiled program's debug information and relocations with.
# A cross build takes the target's from Debian's multiarch folder
# (libdw-dev:arm64), outside the cross toolchain's root; their headers are
# the same for every target.
set(elfutils_hints)
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  set(elfutils_hints /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
find_path(ELFUTILS_INCLUDE_DIR elfutils/libdw.h REQUIRED)
find_library(LIBDW_LIBRARY dw REQUIRED HINTS ${elfutils_hints} NO_CMAKE_FIND_ROOT_PATH)
find_library(LIBELF_LIBRARY elf REQUIRED HINTS ${elfutils_hints} NO_CMAKE_FIND_ROOT_PATH)
add_library(elfutils INTERFACE)
if(elfutils_hints)
  # Linked into a folder of their own, so that nothing else of the build
  # machine's /usr/include comes before the target's C library.
  set(elfutils_include_dir ${CMAKE_BINARY_DIR}/elfutils-headers)
  file(MAKE_DIRECTORY ${elfutils_include_dir})
  foreach(header elfutils dwarf.h gelf.h libelf.h nlist.h)
    file(CREATE_LINK ${ELFUTILS_INCLUDE_DIR}/${header} ${elfutils_include_dir}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(elfutils SYSTEM INTERFACE ${elfutils_include_dir})
endif()
target_link_libraries(elfutils INTERFACE ${LIBDW_LIBRARY} ${LIBELF_LIBRARY})
if(elfutils_hints)
  # Their own libraries (zlib, zstd, ...) are found there at link time too.
  target_link_options(elfutils INTERFACE LINKER:-rpath-link,${elfutils_hints})
endif()
