# SPDX-License-Identifier: BSD-2-Clause
# elfutils' libdw and libelf (Debian's libdw-dev and libelf-dev), which the
# builder reads a compiled program's debug information and relocations with.
add_library(elfutils INTERFACE)
if(NOT CMAKE_CROSSCOMPILING)
  find_path(ELFUTILS_INCLUDE_DIR elfutils/libdw.h REQUIRED)
  find_library(LIBDW_LIBRARY dw REQUIRED)
  find_library(LIBELF_LIBRARY elf REQUIRED)
  target_link_libraries(elfutils INTERFACE ${LIBDW_LIBRARY} ${LIBELF_LIBRARY})
  return()
endif()

# A cross build takes the target's from Debian's own .deb files of the
# target architecture (.ci/fetch-arm64-elfutils fetches them), each
# extracted into a folder of this build with its control files, never
# installed: an arm64 package installed on this machine would put arm64's C
# library where qemu-user finds it before the cross toolchain's.
set(TARGET_ELFUTILS_DEBS "$ENV{TARGET_ELFUTILS_DEBS}" CACHE PATH
  "Folder of the target's .deb files of libdw1, libelf1, libdw-dev, libelf-dev and the libraries they load")
file(GLOB target_debs ${TARGET_ELFUTILS_DEBS}/*.deb)
if(NOT TARGET_ELFUTILS_DEBS OR NOT target_debs)
  message(FATAL_ERROR "a cross build needs the target's libdw and libelf as .deb files: "
    "fetch them with .ci/fetch-arm64-elfutils FOLDER and give FOLDER as TARGET_ELFUTILS_DEBS "
    "(in the environment or the cache)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${target_debs})

# One folder per package, as dpkg-deb -R leaves it (its files, and its
# control files in DEBIAN/), so that dpkg-shlibdeps takes a library's
# symbols file from beside it (debian/rules names this folder).
set(elfutils_packages_dir ${CMAKE_BINARY_DIR}/target-elfutils)
file(REMOVE_RECURSE ${elfutils_packages_dir})
file(MAKE_DIRECTORY ${elfutils_packages_dir})
foreach(deb IN LISTS target_debs)
  execute_process(COMMAND dpkg-deb -f ${deb} Package OUTPUT_VARIABLE package
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb -R ${deb} ${elfutils_packages_dir}/${package}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The folders that hold a shared library, not a -dev package's links.
set(elfutils_library_dirs)
foreach(prefix lib usr/lib)
  file(GLOB libraries ${elfutils_packages_dir}/*/${prefix}/${CMAKE_LIBRARY_ARCHITECTURE}/*.so.*)
  foreach(library IN LISTS libraries)
    cmake_path(GET library PARENT_PATH dir)
    list(APPEND elfutils_library_dirs ${dir})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES elfutils_library_dirs)
find_path(ELFUTILS_INCLUDE_DIR elfutils/libdw.h REQUIRED NO_DEFAULT_PATH
  PATHS ${elfutils_packages_dir}/libdw-dev/usr/include)
find_path(LIBELF_INCLUDE_DIR libelf.h REQUIRED NO_DEFAULT_PATH
  PATHS ${elfutils_packages_dir}/libelf-dev/usr/include)
foreach(soname libdw.so.1 libelf.so.1)
  unset(found)
  find_file(found ${soname} REQUIRED NO_CACHE NO_DEFAULT_PATH PATHS ${elfutils_library_dirs})
endforeach()
# Only elfutils' headers are in those folders, so nothing of the build
# machine's /usr/include comes before the target's C library.
target_include_directories(elfutils SYSTEM INTERFACE ${ELFUTILS_INCLUDE_DIR} ${LIBELF_INCLUDE_DIR})
# By soname, through -L and -rpath-link as plain options: a library named
# by its path, or a link directory, would put its folder in the build
# tree's RPATH, whose length reaches the build ID of a package built in
# another folder. CMake passes such options to the shell unquoted, so they
# name the folders relative to the build folder, where Ninja (every preset's
# generator, and debian/rules') links. libdw's and libelf's own libraries
# (zlib, lzma, bzip2) are found through -rpath-link.
set(elfutils_relative_dirs)
foreach(dir IN LISTS elfutils_library_dirs)
  cmake_path(RELATIVE_PATH dir BASE_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_VARIABLE relative)
  list(APPEND elfutils_relative_dirs ${relative})
  target_link_options(elfutils INTERFACE -L${relative})
endforeach()
list(JOIN elfutils_relative_dirs : elfutils_relative_path)
target_link_libraries(elfutils INTERFACE -l:libdw.so.1 -l:libelf.so.1)
target_link_options(elfutils INTERFACE LINKER:-rpath-link,${elfutils_relative_path})
if(BUILD_TESTING)
  # The suite runs the build tree under qemu-user, which finds the
  # libraries there, as DT_RPATH, which the loader also searches for what
  # libdw and libelf load. The package builds without tests, so no build of
  # it has such a path. Built as the install path, since a build path that
  # install would change is padded with an empty entry, which the loader
  # reads as the current folder.
  # The build tree's own libraries (the kit's private ones, the tests')
  # are named too, since no path is made for them then.
  set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
  set(CMAKE_INSTALL_RPATH ${elfutils_library_dirs}
    ${PROJECT_BINARY_DIR}/${kit_install_libexec_dir} ${PROJECT_BINARY_DIR}/tests)
  target_link_options(elfutils INTERFACE LINKER:--disable-new-dtags)
endif()
