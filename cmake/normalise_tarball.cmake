# SPDX-License-Identifier: BSD-2-Clause
# Run by CPack after it has written the tarball: writes it again the same
# way every time, which CPack's own archive writer does not (it takes the
# entries in directory order, which differs between file systems). Entries
# sorted by name, owner and group 0, every time stamp SOURCE_DATE_EPOCH,
# modes from what the files are, not from the umask they were made under.
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
set_source_date_epoch(${CPACK_DATED_SOURCE_DIR})

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(scratch ${package}.contents)
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${package}
    WORKING_DIRECTORY ${scratch} COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top RELATIVE ${scratch} ${scratch}/*)
  execute_process(
    COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
            --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=u+rwX,go=rX ${top}
    COMMAND gzip -9n
    WORKING_DIRECTORY ${scratch} OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${scratch})
endforeach()
