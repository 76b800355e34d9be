# `lint`: clang-tidy (its checks in .clang-tidy) and cppcheck over the
# programs' sources; any finding fails the target.
find_program(CLANG_TIDY_PATH NAMES clang-tidy)
find_program(CPPCHECK_PATH NAMES cppcheck)
if(CLANG_TIDY_PATH AND CPPCHECK_PATH)
  get_property(program_sources GLOBAL PROPERTY PROGRAM_SOURCES)
  add_custom_target(lint
    COMMAND ${CLANG_TIDY_PATH} -p ${CMAKE_BINARY_DIR} --quiet ${program_sources}
    # Every class of finding but the informational ones.
    COMMAND ${CPPCHECK_PATH} --enable=warning,style,performance,portability --std=c++20
            --error-exitcode=1 --inline-suppr --quiet ${program_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM)
endif()
