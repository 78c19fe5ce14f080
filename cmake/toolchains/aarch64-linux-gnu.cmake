# 64-bit ARM (Debian arm64: a Raspberry Pi 3, 4 or 5, any arm64 board):
#   cmake -S . -B build/arm64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DEBIAN_CROSS_TRIPLET aarch64-linux-gnu)
set(DEBIAN_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_multiarch.cmake)
