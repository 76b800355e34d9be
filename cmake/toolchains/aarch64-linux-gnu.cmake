# SPDX-License-Identifier: BSD-2-Clause
# Cross-builds for 64-bit ARM Linux with Debian's cross toolchain
# (g++-aarch64-linux-gnu, libc6-dev-arm64-cross). Programs built for the
# target run through qemu-aarch64 (qemu-user), which finds the target's
# loader and libc under the toolchain's root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(target_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${target_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${target_triplet}-g++)

set(target_root /usr/${target_triplet})
set(CMAKE_FIND_ROOT_PATH ${target_root})
# Tools run on the build machine; libraries and headers come from the
# target's root, or the host's /usr/include for what Debian ships as
# headers alone. Package configuration files may describe header-only
# libraries, which serve any target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(QEMU_AARCH64_PATH NAMES qemu-aarch64)
if(QEMU_AARCH64_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64_PATH} -L ${target_root})
endif()
