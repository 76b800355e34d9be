# SPDX-License-Identifier: BSD-2-Clause
# Read by ctest at each run (a TEST_INCLUDE_FILES script), not at build
# time: asks the builder which compilers are on PATH now and lists one
# conformance test per compiler and level. A compiler added to PATH gets
# its tests at the next run and one removed loses them, with no rebuild; a
# compiler that goes between the listing and its test fails, never passes.
# Set by the generated file that includes this one: builder,
# conformance_test, build_levels, and emulator: a cross build's, through
# which both the builder and the test run.
execute_process(COMMAND ${emulator} "${builder}" builds --list
  OUTPUT_VARIABLE listed ERROR_VARIABLE list_errors RESULT_VARIABLE list_status)
string(REPLACE "\n" ";" lines "${listed}")
set(names_taken)
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  string(REPLACE "++" "xx" id "${name}")
  string(MAKE_C_IDENTIFIER "${id}" id)
  list(FIND names_taken "${id}" taken)
  if(NOT taken EQUAL -1)
    set(id "${id}_${count}")
  endif()
  list(APPEND names_taken "${id}")
  math(EXPR count "${count} + 1")
  foreach(level IN LISTS build_levels)
    string(SUBSTRING "${level}" 1 -1 level_id)
    set(test "SnapbackBuild.${id}_${level_id}")
    add_test("${test}" ${emulator} "${conformance_test}")
    set_tests_properties("${test}" PROPERTIES
      ENVIRONMENT "BUILD_COMPILER=${path};BUILD_LEVEL=${level}"
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT 300)
  endforeach()
endforeach()
# A builder that lists nothing still gives a test, which then fails.
if(count EQUAL 0)
  string(REPLACE ";" "," why "status ${list_status}: ${list_errors}")
  add_test(SnapbackBuild.none_listed ${emulator} "${conformance_test}")
  set_tests_properties(SnapbackBuild.none_listed PROPERTIES
    ENVIRONMENT "BUILD_COMPILER=;BUILD_LIST=${why}")
endif()
