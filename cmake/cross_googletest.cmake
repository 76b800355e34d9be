# SPDX-License-Identifier: BSD-2-Clause
# A cross build's tests need GoogleTest built for the target. Debian ships
# its source in /usr/src/googletest (package googletest): it is built once,
# at configure time, with this build's toolchain, and installed inside the
# build folder, where find_package(GTest) then finds it. No library of
# another architecture is installed on the machine for it.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source, for a cross build")
set(googletest_build ${CMAKE_BINARY_DIR}/googletest)
set(googletest_prefix ${googletest_build}/install)
if(NOT EXISTS ${googletest_prefix}/lib/cmake/GTest/GTestConfig.cmake)
  if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "a cross build's tests need GoogleTest's source in "
      "${GOOGLETEST_SOURCE_DIR} (Debian's package googletest)")
  endif()
  message(STATUS "Building GoogleTest for ${CMAKE_SYSTEM_PROCESSOR}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${GOOGLETEST_SOURCE_DIR} -B ${googletest_build}/build
            -G ${CMAKE_GENERATOR} -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF
            -DCMAKE_INSTALL_PREFIX=${googletest_prefix} -DCMAKE_INSTALL_LIBDIR=lib
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${googletest_build}/build --target install
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(GTest_DIR ${googletest_prefix}/lib/cmake/GTest CACHE PATH "GoogleTest built for the target"
  FORCE)
