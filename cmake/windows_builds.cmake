# The Windows program, cross-built from this same tree with MinGW beside
# the native build: i686 is the product; x86_64 is what the Wine tests run
# on hosts whose kernel cannot execute 32-bit programs. Each build also
# makes the Wine tests' driver and read probe programs and the library of
# the zip.
#
# Sets WINDOWS_BUILD_ARCHES and, for each arch in it, WINDOWS_BUILD_DIR_<arch>.
option(WINDOWS_BUILDS "Cross-build the Windows program with MinGW (i686, x86_64)" ON)

set(WINDOWS_BUILD_ARCHES "")
# A packager's build type (None) comes with flags for the host compiler,
# not MinGW: those builds get MinGW's Release, and none of the host's
# CFLAGS, CXXFLAGS or LDFLAGS (empty flags on the command line win over
# the environment's).
set(windows_build_type ${CMAKE_BUILD_TYPE})
if(windows_build_type STREQUAL "None")
  set(windows_build_type Release)
endif()
if(WINDOWS_BUILDS AND NOT WIN32)
  include(ExternalProject)
  foreach(arch i686 x86_64)
    find_program(MINGW_CXX_${arch} ${arch}-w64-mingw32-g++)
    if(NOT MINGW_CXX_${arch})
      message(STATUS "Windows ${arch} build: skipped, ${arch}-w64-mingw32-g++ not found")
      continue()
    endif()
    set(WINDOWS_BUILD_DIR_${arch} ${CMAKE_BINARY_DIR}/windows-${arch})
    ExternalProject_Add(windows_${arch}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${WINDOWS_BUILD_DIR_${arch}}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw.cmake
        -DMINGW_ARCH=${arch}
        -DCMAKE_BUILD_TYPE=${windows_build_type}
        -DWARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
        -DMAP_BUILD_PATHS=${MAP_BUILD_PATHS}
        -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_SHARED_LINKER_FLAGS=
        -DCMAKE_MODULE_LINKER_FLAGS=
        -DBUILD_TESTING=OFF
        --no-warn-unused-cli
      BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target testpanel panel_driver read_probe serialcom_static
      INSTALL_COMMAND ""
      # Sources change under it: let its own build decide what is stale.
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS
        ${WINDOWS_BUILD_DIR_${arch}}/testpanel/testpanel.exe
        ${WINDOWS_BUILD_DIR_${arch}}/tests/e2e_wine/panel_driver.exe
        ${WINDOWS_BUILD_DIR_${arch}}/tests/e2e_wine/read_probe.exe
        ${WINDOWS_BUILD_DIR_${arch}}/libserialcom.a)
    list(APPEND WINDOWS_BUILD_ARCHES ${arch})
  endforeach()
endif()
