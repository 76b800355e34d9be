# SPDX-License-Identifier: BSD-2-Clause
# elfutils' libdw and libelf (Debian's libdw-dev and libelf-dev), which the
# builder reads a compiled program's debug information and relocations with.
find_path(ELFUTILS_INCLUDE_DIR elfutils/libdw.h REQUIRED)
find_library(LIBDW_LIBRARY dw REQUIRED)
find_library(LIBELF_LIBRARY elf REQUIRED)
add_library(elfutils INTERFACE)
target_include_directories(elfutils SYSTEM INTERFACE ${ELFUTILS_INCLUDE_DIR})
target_link_libraries(elfutils INTERFACE ${LIBDW_LIBRARY} ${LIBELF_LIBRARY})
