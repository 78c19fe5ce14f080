# 32-bit ARM with hardware floating point (Debian armhf: older Raspberry Pi
# installs, ARMv7 boards):
#   cmake -S . -B build/armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(DEBIAN_CROSS_TRIPLET arm-linux-gnueabihf)
set(DEBIAN_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_multiarch.cmake)
