# SPDX-License-Identifier: BSD-2-Clause
# The package that lab machines install: a .deb and a .tar.gz holding the
# same tree, made by CPack from the install rules. The documentation goes
# under share/doc/process-demos: the README, the licence as Debian's
# copyright file, and the Debian changelog.
set(CPACK_PACKAGE_NAME process-demos)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(PACKAGE_MAINTAINER "process-demos authors <authors@process-demos.invalid>"
  CACHE STRING "Who maintains the package, as Debian's Maintainer field names it")
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

# Debian's copyright file holds the licence text indented by one space, a
# blank line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE LICENSE_TEXT)
string(STRIP "${LICENSE_TEXT}" LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" LICENSE_TEXT "${LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " LICENSE_TEXT " ${LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog.Debian @ONLY)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_BINARY_DIR}/copyright
  DESTINATION ${package_doc_dir})
install_gzipped(${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian ${package_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME})

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_VENDOR "the project's authors")
set(CPACK_PACKAGE_CONTACT "${PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small programs that show how a process really behaves")
set(CPACK_PACKAGE_DESCRIPTION
  "Four small command-line programs, each showing one technique from a program's
life as a process, for learners to run and read: snapback shows what a
non-local jump (setjmp and longjmp) does to variables of five storage
classes; lastwords shows when and in which order exit handlers run;
linewalk is the frame of a line-driven command interpreter; paramdump
lists the argument vector it was started with.")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-x86_64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
# Depends is worked out from what the binaries need, by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
