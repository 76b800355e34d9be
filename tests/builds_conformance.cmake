# SPDX-License-Identifier: BSD-2-Clause
# Read by ctest at each run (a TEST_INCLUDE_FILES script), not at build
# time: asks the builder which compilers are on PATH now and lists one
# conformance test per compiler and level. A compiler added to PATH gets
# its tests at the next run and one removed loses them, with no rebuild; a
# compiler that goes between the listing and its test fails, never passes.
# Set by the generated file that includes this one: builder,
# conformance_test, build_levels, and emulator: a cross build's, through
# which both the builder and the test run.
#
# `builds --list` writes one row a line, its fields (builds/tsv.h's
# ListColumn) split by tabs and escaped, so a line holds no raw tab,
# newline or carriage return. Its other bytes may be anything a path holds,
# which CMake's lists would split or mangle (";", "[", "]", a backslash), so
# the output is cut into lines by position, never as a list, and each test
# is handed its row whole as hexadecimal (BUILD_LIST_ROW), which the test
# decodes and reads with the builder's own codec: the compiler it builds
# with is the one listed, byte for byte.
execute_process(COMMAND ${emulator} "${builder}" builds --list
  OUTPUT_VARIABLE listed ERROR_VARIABLE list_errors RESULT_VARIABLE list_status)
set(names_taken)
set(count 0)
while(NOT listed STREQUAL "")
  string(FIND "${listed}" "\n" line_end)
  if(line_end EQUAL -1)
    set(line "${listed}")
    set(listed "")
  else()
    string(SUBSTRING "${listed}" 0 ${line_end} line)
    math(EXPR rest_start "${line_end} + 1")
    string(SUBSTRING "${listed}" ${rest_start} -1 listed)
  endif()
  if(line STREQUAL "")
    continue()
  endif()
  # The test's name, from the row's first field (the compiler's name); a
  # name made alike by the cleaning gets the row's number.
  string(FIND "${line}" "\t" name_end)
  string(SUBSTRING "${line}" 0 ${name_end} name)
  string(REPLACE "++" "xx" id "${name}")
  string(MAKE_C_IDENTIFIER "${id}" id)
  list(FIND names_taken "${id}" taken)
  if(NOT taken EQUAL -1)
    set(id "${id}_${count}")
  endif()
  list(APPEND names_taken "${id}")
  math(EXPR count "${count} + 1")
  string(HEX "${line}" row_hex)
  foreach(level IN LISTS build_levels)
    string(SUBSTRING "${level}" 1 -1 level_id)
    set(test "SnapbackBuild.${id}_${level_id}")
    add_test("${test}" ${emulator} "${conformance_test}")
    set_tests_properties("${test}" PROPERTIES
      ENVIRONMENT "BUILD_LIST_ROW=${row_hex};BUILD_LEVEL=${level}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 300 LABELS matrix)
  endforeach()
endwhile()
# A builder that lists nothing still gives a test, which then fails and
# says why, in hexadecimal for the same reason.
if(count EQUAL 0)
  string(HEX "status ${list_status}: ${list_errors}" why_hex)
  add_test(SnapbackBuild.none_listed ${emulator} "${conformance_test}")
  set_tests_properties(SnapbackBuild.none_listed PROPERTIES
    ENVIRONMENT "BUILD_LIST_ROW=;BUILD_LIST_FAILURE=${why_hex}" LABELS matrix)
endif()
