# SPDX-License-Identifier: BSD-2-Clause
# cmake -P lint_step.cmake TOOL ARG...: runs one lint tool and prints what
# it found, leaving out what clang-tidy prints on every clean run too: its
# count of the warnings it generated and then suppressed in system headers
# ("N warnings generated."), and, from version 15 on, a line per file it
# starts on. Fails when the tool fails.
math(EXPR last "${CMAKE_ARGC} - 1")
set(command)
# 0 is cmake, 1 is -P and 2 this script.
foreach(i RANGE 3 ${last})
  list(APPEND command "${CMAKE_ARGV${i}}")
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[0-9]+ warnings? generated\\.\n" "" err "${err}")
string(REGEX REPLACE "\\[[0-9]+/[0-9]+\\] Processing file [^\n]*\n" "" out "${out}")
if(NOT out STREQUAL "")
  message("${out}")
endif()
if(NOT err STREQUAL "")
  message("${err}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lint: ${CMAKE_ARGV3} failed (${status})")
endif()
