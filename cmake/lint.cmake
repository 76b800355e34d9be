# SPDX-License-Identifier: BSD-2-Clause
# `lint`: clang-tidy (its checks in .clang-tidy) and cppcheck over the
# programs' sources and every C and C++ source of process-demos/, and
# clang-format (.clang-format) over every C and C++ file of the project's
# own folders; any finding fails the target, and only findings are printed.
# Each source is checked by each tool in a step of its own, so the build
# tool runs as many at once as it is given jobs: clang-tidy takes tens of
# seconds on one of the command's sources.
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
  # Every source of the command, its shim and its tracer, found by name, so
  # a new file is checked from the next configure on.
  set(kit_folder ${PROJECT_SOURCE_DIR}/process-demos)
  file(GLOB_RECURSE kit_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
    ${kit_folder}/*.cpp ${kit_folder}/*.c)
  list(SORT kit_sources)

  # The flags come after --, not from compile_commands.json: CMake's Ninja
  # generator writes a $ in a path there as $$. C sources take the C
  # compilers' own default dialect, which is what they are built with.
  set(tidy_cxx_flags -std=c++20 ${program_warnings})
  set(tidy_c_flags -std=gnu17 ${program_warnings})
  # Every class of finding but the informational ones.
  set(cppcheck_flags --enable=warning,style,performance,portability --error-exitcode=1
    --inline-suppr --quiet)
  # A check that finds something does not stop the others: it writes its
  # status, and the verdict at the end fails the target, so one run prints
  # every finding.
  set(lint_outputs)
  set(lint_statuses)
  # Adds the two checks of FILE, whose source properties are those of the
  # folder SCOPE's CMakeLists.txt, compiled with the extra FLAGS.
  function(lint_source file scope)
    set(flags ${ARGN})
    if(file MATCHES "\\.c$")
      set(tidy_flags ${tidy_c_flags} ${flags})
      set(cppcheck_std --std=c11)
    else()
      set(tidy_flags ${tidy_cxx_flags} ${flags})
      set(cppcheck_std --std=c++20)
    endif()
    # The definitions the build gives this one file (the install's relative
    # paths, the version), without which it does not compile.
    get_source_file_property(definitions ${file} DIRECTORY ${scope} COMPILE_DEFINITIONS)
    set(defines)
    if(definitions)
      foreach(definition IN LISTS definitions)
        list(APPEND defines -D${definition})
      endforeach()
    endif()
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${file})
    foreach(tool tidy cppcheck)
      # Never made, so the check runs whenever lint does.
      set(output ${PROJECT_BINARY_DIR}/lint/${name}.${tool})
      if(tool STREQUAL tidy)
        set(command ${CLANG_TIDY_PATH} --quiet ${file} -- ${tidy_flags} ${defines})
      else()
        set(command ${CPPCHECK_PATH} ${cppcheck_flags} ${cppcheck_std} ${flags} ${defines} ${file})
      endif()
      add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DSTATUS_FILE=${output}.status
                -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lint_step.cmake ${command}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "lint: ${tool} ${name}"
        VERBATIM)
      set_source_files_properties(${output} PROPERTIES SYMBOLIC TRUE)
      list(APPEND lint_outputs ${output})
      list(APPEND lint_statuses ${output}.status)
    endforeach()
    set(lint_outputs ${lint_outputs} PARENT_SCOPE)
    set(lint_statuses ${lint_statuses} PARENT_SCOPE)
  endfunction()

  foreach(file IN LISTS program_sources)
    get_filename_component(folder ${file} DIRECTORY)
    lint_source(${file} ${folder})
  endforeach()
  foreach(file IN LISTS kit_sources)
    lint_source(${file} ${kit_folder} -I${kit_folder})
  endforeach()

  set(format_output ${PROJECT_BINARY_DIR}/lint/clang-format)
  add_custom_command(OUTPUT ${format_output}
    COMMAND ${CMAKE_COMMAND} -DSTATUS_FILE=${format_output}.status
            -P ${CMAKE_CURRENT_LIST_DIR}/lint_step.cmake
            ${CLANG_FORMAT_PATH} --dry-run --Werror ${formatted_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "lint: clang-format"
    VERBATIM)
  set_source_files_properties(${format_output} PROPERTIES SYMBOLIC TRUE)
  list(APPEND lint_outputs ${format_output})
  list(APPEND lint_statuses ${format_output}.status)

  # The verdict reads the checks' statuses from a list, which keeps its
  # command short enough to read when the build tool shows it failing.
  list(JOIN lint_statuses "\n" status_lines)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/lint/checks CONTENT "${status_lines}\n")
  add_custom_target(lint
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/lint_verdict.cmake
            ${PROJECT_BINARY_DIR}/lint/checks
    DEPENDS ${lint_outputs}
    VERBATIM)
endif()
