# `lint`: clang-tidy (its checks in .clang-tidy) and cppcheck over the
# programs' sources, and clang-format (.clang-format) over every C and C++
# file; any finding fails the target.
find_program(CLANG_TIDY_PATH NAMES clang-tidy)
find_program(CPPCHECK_PATH NAMES cppcheck)
find_program(CLANG_FORMAT_PATH NAMES clang-format)
if(CLANG_TIDY_PATH AND CPPCHECK_PATH AND CLANG_FORMAT_PATH)
  file(GLOB_RECURSE formatted_sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/*/*.cpp ${PROJECT_SOURCE_DIR}/*/*.c ${PROJECT_SOURCE_DIR}/*/*.h)
  list(FILTER formatted_sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/build/")
  get_property(program_sources GLOBAL PROPERTY PROGRAM_SOURCES)
  add_custom_target(lint
    COMMAND ${CLANG_TIDY_PATH} -p ${CMAKE_BINARY_DIR} --quiet ${program_sources}
    # Every class of finding but the informational ones.
    COMMAND ${CPPCHECK_PATH} --enable=warning,style,performance,portability --std=c++20
            --error-exitcode=1 --inline-suppr --quiet ${program_sources}
    COMMAND ${CLANG_FORMAT_PATH} --dry-run --Werror ${formatted_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM)
endif()
