# SPDX-License-Identifier: BSD-2-Clause
# cmake [-DSTATUS_FILE=FILE] -P lint_step.cmake TOOL ARG...: runs one lint
# tool and prints what it found, leaving out what clang-tidy prints on every
# clean run too: its count of the warnings it generated and then suppressed
# in system headers ("N warnings generated."), and, from version 15 on, a
# line per file it starts on. Fails when the tool fails; with STATUS_FILE,
# writes the tool's exit status there instead, so that the other checks of
# the run still go ahead and lint_verdict.cmake fails it at the end.
math(EXPR last "${CMAKE_ARGC} - 1")
set(command)
# The words after this script's name, which follows -P, are the command.
set(first 0)
foreach(i RANGE 1 ${last})
  if(first EQUAL 0 AND "${CMAKE_ARGV${i}}" STREQUAL "-P")
    math(EXPR first "${i} + 2")
  endif()
endforeach()
foreach(i RANGE ${first} ${last})
  list(APPEND command "${CMAKE_ARGV${i}}")
endforeach()
list(GET command 0 tool)
# A status left from the last run must never stand for this one.
if(DEFINED STATUS_FILE)
  file(REMOVE "${STATUS_FILE}")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[0-9]+ warnings? generated\\.\n" "" err "${err}")
string(REGEX REPLACE "\\[[0-9]+/[0-9]+\\] Processing file [^\n]*\n" "" out "${out}")
# One message for both streams, so that the findings of checks that run
# at once are not mixed.
set(found "${out}${err}")
if(NOT found STREQUAL "")
  message("${found}")
endif()
if(DEFINED STATUS_FILE)
  file(WRITE "${STATUS_FILE}" "${status}\n")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "lint: ${tool} failed (${status})")
endif()
