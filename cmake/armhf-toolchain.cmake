# Cross build for the goggles: 32-bit ARMv7, hardware float, static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_ASM_COMPILER arm-linux-gnueabihf-gcc)

set(BRIKFALL_ARCH_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${BRIKFALL_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${BRIKFALL_ARCH_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${BRIKFALL_ARCH_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Unit tests run on the PC through user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
