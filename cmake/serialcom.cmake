# The serial library as a package for other programs: libserialcom, built
# from the same sources as the panel's static libraries (serial/ and, off
# Windows, the termios layer), on its own compile flags so that nothing the
# panel's build does to those libraries changes what is installed.
#
# Linux: libserialcom.so.<major> exporting only the Com* calls, and
# libserialcom.a. Windows (MinGW): libserialcom.a over Windows' own
# kernel32. Both install include/serialcom/com.h and serialcom.pc; Linux
# also the CMake package SerialCom (target SerialCom::serialcom).
#
# Components: serialcom_runtime (the shared library) and serialcom_dev
# (everything a program is built with).

# Debian's multiarch folder also where the configured prefix is not /usr:
# the packages install into /usr all the same.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)

set(serialcom_parts com)
if(NOT WIN32)
  list(APPEND serialcom_parts win32layer_comm)
endif()

# Each part's sources, include folders and definitions, compiled once more
# position-independent into target.
function(serialcom_add_parts target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  foreach(part ${serialcom_parts})
    get_target_property(part_dir ${part} SOURCE_DIR)
    get_target_property(part_sources ${part} SOURCES)
    foreach(source ${part_sources})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${part_dir})
      target_sources(${target} PRIVATE ${source})
    endforeach()
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${part},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${part},COMPILE_DEFINITIONS>)
  endforeach()
endfunction()

# The zip keeps it in a folder of its own beside the program.
if(WIN32)
  set(serialcom_include_dir serialcom/include)
  set(serialcom_lib_dir serialcom/lib)
else()
  set(serialcom_include_dir ${CMAKE_INSTALL_INCLUDEDIR})
  set(serialcom_lib_dir ${CMAKE_INSTALL_LIBDIR})
endif()

# Plain objects: any compiler links the static library.
add_library(serialcom_static STATIC)
serialcom_add_parts(serialcom_static)
set_target_properties(serialcom_static PROPERTIES OUTPUT_NAME serialcom)
install(TARGETS serialcom_static ARCHIVE DESTINATION ${serialcom_lib_dir} COMPONENT serialcom_dev)
install(FILES ${PROJECT_SOURCE_DIR}/serial/com.h DESTINATION ${serialcom_include_dir}/serialcom
  COMPONENT serialcom_dev)

# pkg-config: the prefix is found from the file's own place, so that the
# package works wherever it is installed or unpacked.
file(RELATIVE_PATH serialcom_pc_to_prefix /prefix/${serialcom_lib_dir}/pkgconfig /prefix)
set(serialcom_pc ${PROJECT_BINARY_DIR}/packaging/serialcom.pc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/serialcom/serialcom.pc.in ${serialcom_pc} @ONLY)
install(FILES ${serialcom_pc} DESTINATION ${serialcom_lib_dir}/pkgconfig COMPONENT serialcom_dev)

if(WIN32)
  return()
endif()

set(serialcom_symbols ${PROJECT_SOURCE_DIR}/packaging/serialcom/serialcom.map)
# Objects of its own, link-time optimised where the panel's copy is
# (lto_supported, the top CMakeLists.txt): ComWrite then costs the same
# through the shared library, whose version script lets the optimiser
# fold everything but the Com* calls into them.
add_library(serialcom SHARED)
serialcom_add_parts(serialcom)
set_target_properties(serialcom PROPERTIES
  INTERPROCEDURAL_OPTIMIZATION ${lto_supported}
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  # The code uses no C++ runtime; a C program should not pull it in.
  LINKER_LANGUAGE C
  LINK_DEPENDS ${serialcom_symbols}
  # A known place, for the package's Depends (cmake/debian_library_depends.cmake).
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/serialcom)
target_link_options(serialcom PRIVATE -Wl,--version-script=${serialcom_symbols} -Wl,--no-undefined)
# The library's own calls of exported ones (ComWrite's of ComCheckPort) are
# not to be replaced by another library's: they may be inlined.
target_compile_options(serialcom PRIVATE -fno-semantic-interposition)
target_include_directories(serialcom INTERFACE $<INSTALL_INTERFACE:${serialcom_include_dir}>)
install(TARGETS serialcom EXPORT SerialComTargets
  LIBRARY DESTINATION ${serialcom_lib_dir} COMPONENT serialcom_runtime NAMELINK_COMPONENT serialcom_dev)

# The CMake package names the shared library only: an imported static
# library of C++ objects would make a C program's build link with C++.
include(CMakePackageConfigHelpers)
set(serialcom_cmake_dir ${serialcom_lib_dir}/cmake/SerialCom)
set(serialcom_config ${PROJECT_BINARY_DIR}/packaging/SerialComConfig.cmake)
set(serialcom_config_version ${PROJECT_BINARY_DIR}/packaging/SerialComConfigVersion.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/serialcom/SerialComConfig.cmake.in
  ${serialcom_config} INSTALL_DESTINATION ${serialcom_cmake_dir})
write_basic_package_version_file(${serialcom_config_version} COMPATIBILITY SameMajorVersion)
install(EXPORT SerialComTargets NAMESPACE SerialCom:: DESTINATION ${serialcom_cmake_dir}
  COMPONENT serialcom_dev)
install(FILES ${serialcom_config} ${serialcom_config_version} DESTINATION ${serialcom_cmake_dir}
  COMPONENT serialcom_dev)
