# SPDX-License-Identifier: BSD-2-Clause
# The one build convention of every program here. A program's directory
# says only add_program(name); everything else rides on program_conventions.

option(PROGRAMS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Standard C++ (-std=c++20), not the GNU dialect, for every target made
# after this: the programs, the tools and the tests. Extensions are a
# property of each target, which no interface target can pass on.
set(CMAKE_CXX_EXTENSIONS OFF)

add_library(program_conventions INTERFACE)
target_compile_features(program_conventions INTERFACE cxx_std_20)
# The warnings every program builds clean with; lint gives them to
# clang-tidy too.
set(program_warnings -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wformat=2)
target_compile_options(program_conventions INTERFACE
  # Target options follow CMAKE_CXX_FLAGS and the build type's flags on the
  # command line, and the last -O wins: the programs stay unoptimised
  # whatever the user asks, because snapback's second report depends on it.
  -O0
  ${program_warnings}
  # The benchmarks' C floors build the same way, less what only C++ has.
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
# g++ and clang++ name libstdc++, libm and libgcc_s on every C++ link; the
# programs use none of them, and dropping them keeps start-up to libc alone.
target_link_options(program_conventions INTERFACE LINKER:--as-needed
  # Every import bound at start and the table of them read-only after it,
  # as Debian's hardening asks.
  LINKER:-z,relro,-z,now)

# The sanitizers ride on a target of their own, so the tests that link
# against a program's functions get the same runtime.
add_library(sanitizer_options INTERFACE)
if(PROGRAMS_SANITIZE)
  target_compile_options(sanitizer_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(sanitizer_options INTERFACE -fsanitize=address,undefined)
endif()
target_link_libraries(program_conventions INTERFACE sanitizer_options)

# Installs FILE gzipped into DESTINATION, as man and Debian expect: at the
# highest compression and with no time stamp, so a rebuild gives the same
# bytes. The build tree gets the same file at the same relative place, so
# that man finds a page from the build's bin/ on PATH as it does installed.
function(install_gzipped file destination)
  get_filename_component(base ${file} NAME)
  string(MAKE_C_IDENTIFIER gzip_${base} target)
  # gzip replaces the file it packs, so it packs a copy in a folder of its
  # own, never the input, which may itself sit in the build folder.
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${base})
  set(mirror ${PROJECT_BINARY_DIR}/${destination}/${base}.gz)
  add_custom_command(OUTPUT ${copy}.gz ${mirror}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
    COMMAND gzip -9nf ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${copy}.gz ${mirror}
    DEPENDS ${file}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz ${mirror})
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

function(add_program name)
  add_executable(${name} ${name}.cpp)
  set_property(GLOBAL APPEND PROPERTY PROGRAM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE program_conventions)
  # The build tree mirrors an install: every program, and the process-demos
  # command, in one bin/ folder, so one PATH entry reaches them all.
  # The programs need libc alone, so no library path of the kit's is theirs.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    INSTALL_RPATH "")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.1)
    install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/${name}.1 ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
