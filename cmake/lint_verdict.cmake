# SPDX-License-Identifier: BSD-2-Clause
# cmake -P lint_verdict.cmake CHECKS: the end of a lint run, after every
# check has written its exit status (lint_step.cmake) to the file that the
# list CHECKS names on its line. Fails, saying how many checks found
# something, unless every status is 0; a status missing counts as found.
file(STRINGS "${CMAKE_ARGV3}" status_files)
set(failed 0)
list(LENGTH status_files checks)
foreach(status_file IN LISTS status_files)
  set(status missing)
  if(EXISTS "${status_file}")
    file(STRINGS "${status_file}" status LIMIT_COUNT 1)
  endif()
  if(NOT status STREQUAL "0")
    math(EXPR failed "${failed} + 1")
  endif()
endforeach()
if(failed GREATER 0)
  message(FATAL_ERROR "lint: ${failed} of ${checks} checks found something")
endif()
