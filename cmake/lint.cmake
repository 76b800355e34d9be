# SPDX-License-Identifier: BSD-2-Clause
# `lint`: clang-tidy (its checks in .clang-tidy) and cppcheck over the
# programs' sources, and clang-format (.clang-format) over every C and C++
# file of the project's own folders; any finding fails the target, and only
# findings are printed.
find_program(CLANG_TIDY_PATH NAMES clang-tidy)
find_program(CPPCHECK_PATH NAMES cppcheck)
find_program(CLANG_FORMAT_PATH NAMES clang-format)
if(CLANG_TIDY_PATH AND CPPCHECK_PATH AND CLANG_FORMAT_PATH)
  # The folders are named, not searched for, so no build folder is ever
  # taken in, whatever it is called.
  set(formatted_sources)
  foreach(folder snapback lastwords linewalk paramdump process-demos tests bench fuzz)
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
      ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c
      ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND formatted_sources ${folder_sources})
  endforeach()
  get_property(program_sources GLOBAL PROPERTY PROGRAM_SOURCES)
  set(lint_step ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/lint_step.cmake)
  add_custom_target(lint
    # The flags come after --, not from compile_commands.json: CMake's Ninja
    # generator writes a $ in a path there as $$.
    COMMAND ${lint_step} ${CLANG_TIDY_PATH} --quiet ${program_sources}
            -- -std=c++20 ${program_warnings}
    # Every class of finding but the informational ones.
    COMMAND ${lint_step} ${CPPCHECK_PATH} --enable=warning,style,performance,portability
            --std=c++20 --error-exitcode=1 --inline-suppr --quiet ${program_sources}
    COMMAND ${lint_step} ${CLANG_FORMAT_PATH} --dry-run --Werror ${formatted_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM)
endif()
