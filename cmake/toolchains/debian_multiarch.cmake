# A cross build with Debian's cross compiler for DEBIAN_CROSS_TRIPLET
# (crossbuild-essential-ARCH) against the target's own libraries,
# installed beside the host's through multiarch (dpkg --add-architecture
# ARCH; libgtk-3-dev:ARCH, libgtest-dev:ARCH, ...). Programs the build
# runs (tests, gtest discovery) go through DEBIAN_CROSS_EMULATOR from
# qemu-user, without binfmt_misc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DEBIAN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DEBIAN_CROSS_TRIPLET}-g++)
# Libraries, CMake packages and pkg-config files from the target's
# multiarch folders (/usr/lib/TRIPLET), never the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${DEBIAN_CROSS_TRIPLET})
set(PKG_CONFIG_EXECUTABLE ${DEBIAN_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")
# The loader and libraries are the multiarch ones the program was linked
# against (/lib/ld-linux-*.so, /usr/lib/TRIPLET), as on the board itself;
# the cross compiler's own copy under /usr/TRIPLET is another build of
# the C library, and its loader must not meet the multiarch libc.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DEBIAN_CROSS_EMULATOR})
