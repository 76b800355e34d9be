# SPDX-License-Identifier: BSD-2-Clause
# cmake -P lint_verdict.cmake STATUS_FILE...: the end of a lint run, after
# every check has written its exit status (lint_step.cmake). Fails, naming
# how many checks found something, unless all of them are 0.
math(EXPR last "${CMAKE_ARGC} - 1")
set(failed 0)
set(checks 0)
foreach(i RANGE 3 ${last})
  math(EXPR checks "${checks} + 1")
  set(status_file "${CMAKE_ARGV${i}}")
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
