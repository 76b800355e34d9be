# SPDX-License-Identifier: BSD-2-Clause
# The packages that lab machines install, both holding what the install
# rules install: a .deb, built the way Debian builds its own (debian/, by
# dpkg-buildpackage, in the `deb` target), and a tarball, made by CPack.
# Both are byte-identical for one source and target: see
# source_date_epoch.cmake.
set(package_name ${PROJECT_NAME})
set(package_revision 1)

# The version has one home, project(); the Debian changelog must name it.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^${package_name} \\(${PROJECT_VERSION}-${package_revision}\\) ")
  message(FATAL_ERROR "debian/changelog begins \"${changelog_top}\", "
    "not version ${PROJECT_VERSION}-${package_revision}")
endif()

# For the package's user: how to run the programs and read their pages.
install_gzipped(${PROJECT_SOURCE_DIR}/packaging/README ${CMAKE_INSTALL_DOCDIR})
# For instructors: the exercises, how to grade them, questions to discuss.
install_gzipped(${PROJECT_SOURCE_DIR}/docs/lab-sheet.md ${CMAKE_INSTALL_DOCDIR})
# What the sheet and the pages point to: the figures of the snapback
# levels and the evidence for the clang fault. Examples, in Debian's sense,
# so that its tools leave them as installed, scripts executable and
# nothing compressed, in the .deb as in the tarball.
set(doc_examples_dir ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/docs/quiz-levels/line-two.sh
  DESTINATION ${doc_examples_dir}/quiz-levels)
install(FILES ${PROJECT_SOURCE_DIR}/docs/clang-static-local/README.md
  ${PROJECT_SOURCE_DIR}/docs/clang-static-local/static_local.c
  DESTINATION ${doc_examples_dir}/clang-static-local)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/docs/clang-static-local/scope.sh
  DESTINATION ${doc_examples_dir}/clang-static-local)
# The same sheet as the manual page process-demos-lab(7), made from it, so
# that the two never differ.
set(lab_page ${CMAKE_CURRENT_BINARY_DIR}/process-demos-lab.7)
add_custom_command(OUTPUT ${lab_page}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/docs/lab-sheet.md -DOUTPUT=${lab_page}
    -DNAME=process-demos-lab -DSECTION=7
    "-DSUMMARY=lab sheet for instructors: handouts, keys, grading, and what to discuss"
    "-DSOURCE=process-demos ${PROJECT_VERSION}"
    -P ${PROJECT_SOURCE_DIR}/cmake/markdown_to_man.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/lab-sheet.md ${PROJECT_SOURCE_DIR}/cmake/markdown_to_man.cmake
  VERBATIM)
install_gzipped(${lab_page} ${CMAKE_INSTALL_MANDIR}/man7)
# The machine-readable copyright file, the one the .deb carries too.
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(package_directory ${CMAKE_BINARY_DIR})
# The .deb: a cross build names its architecture to dpkg-buildpackage, in
# Debian's name for the compiler's target (arm64 for aarch64-linux-gnu).
set(host_architecture)
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE debian_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(debian_architecture)
    set(host_architecture -DHOST_ARCH=${debian_architecture}
      -DTARGET_ELFUTILS_DEBS=${TARGET_ELFUTILS_DEBS})
  else()
    message(WARNING "no Debian architecture for ${CMAKE_LIBRARY_ARCHITECTURE}: the deb target will fail")
    set(host_architecture -DHOST_ARCH=unknown)
  endif()
endif()
add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR}
          -DWORK_DIR=${CMAKE_BINARY_DIR}/deb -DOUTPUT_DIR=${package_directory}
          ${host_architecture} -P ${CMAKE_CURRENT_LIST_DIR}/build_deb.cmake
  COMMENT "Building the .deb with dpkg-buildpackage"
  USES_TERMINAL
  VERBATIM)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME ${package_name})
set(CPACK_PACKAGE_VENDOR "the project's authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small programs that show how a process really behaves")
# Named after the processor the programs run on, not the one building them.
set(CPACK_PACKAGE_FILE_NAME
  ${package_name}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
string(TOLOWER ${CPACK_PACKAGE_FILE_NAME} CPACK_PACKAGE_FILE_NAME)
set(CPACK_PACKAGE_DIRECTORY ${package_directory})
set(CPACK_STRIP_FILES ON)
set(CPACK_DATED_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/normalise_tarball.cmake)
include(CPack)
