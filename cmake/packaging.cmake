# What `cmake --install` puts where, and the packages CPack makes of it. On
# Linux three .debs, one a component: serial-test-panel (the native panel),
# libserialcom<major> and libserialcom-dev (the library of
# cmake/serialcom.cmake). On Windows one .zip: the program, the licence and
# the library's folder (the i686 cross build packages itself;
# scripts/package runs both).
set(PACKAGE_NAME serial-test-panel)
set(PACKAGE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(PACKAGE_MAINTAINER "serial-test-panel authors <maintainers@serial-test-panel.example>"
    CACHE STRING "Maintainer named in the packages: Name <address>")

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)

# Installs target's program under the package's name. Renaming takes
# install(PROGRAMS), which leaves stripping (install/strip, CPack) to us.
function(install_program_renamed target destination name)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination} RENAME ${name} COMPONENT panel)
  if(NOT CMAKE_STRIP)
    return()
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT panel)
endfunction()

if(WIN32)
  # One folder: the program, which needs no DLLs beside it, a README, the
  # licence, and serialcom/ (the library) for programs of one's own.
  set(readme ${PROJECT_BINARY_DIR}/packaging/README.txt)
  set(licence ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt)
  configure_file(${PACKAGE_SOURCE_DIR}/windows/README.txt.in ${readme} NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${licence} NEWLINE_STYLE CRLF)
  install_program_renamed(testpanel . ${PACKAGE_NAME}.exe)
  install(FILES ${readme} ${licence} DESTINATION . COMPONENT panel)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(windows_flavour win32)
  else()
    set(windows_flavour win64)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PACKAGE_NAME}-${PROJECT_VERSION}-${windows_flavour})
  include(CPack)
  return()
endif()

include(cmake/debian_docs.cmake)

# A name of its own in bin/: "testpanel" says too little there.
install_program_renamed(testpanel bin ${PACKAGE_NAME})
install(FILES ${PACKAGE_SOURCE_DIR}/linux/${PACKAGE_NAME}.desktop DESTINATION share/applications COMPONENT panel)
install(FILES ${PACKAGE_SOURCE_DIR}/linux/${PACKAGE_NAME}.svg DESTINATION share/icons/hicolor/scalable/apps
  COMPONENT panel)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/${PACKAGE_NAME} COMPONENT panel)
# The pages the README links to, beside it as in the source tree.
file(GLOB user_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${user_docs} ${PROJECT_SOURCE_DIR}/docs/panel.png DESTINATION share/doc/${PACKAGE_NAME}/docs
  COMPONENT panel)
debian_install_manual_page(${PACKAGE_SOURCE_DIR}/linux/${PACKAGE_NAME}.1.in panel)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# A cross build's packages are for its target (arm64, armhf), not for the
# machine that builds them.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_COMPONENTS_ALL panel serialcom_runtime serialcom_dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# One source, as the changelog says: all three come from this tree.
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PACKAGE_NAME})

# Each package: its name, its section, and its description (a summary,
# then lines of at most 80 columns), with the licence and changelog in its
# doc folder.
function(debian_package component name section description)
  string(TOUPPER ${component} key)
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_DESCRIPTION ${description} PARENT_SCOPE)
  debian_install_docs(${component} ${name})
endfunction()

debian_package(panel ${PACKAGE_NAME} electronics "\
RS-232C test panel: open COM1, send test strings, see each result
One dialog with Japanese texts: its buttons open serial port COM1, send A,
abc or 12345 and close the port again, and a status box shows what was done
and the value the serial library returned. SERIAL_COM1 points COM1 at any
terminal device.")
# Libraries from the program itself, through dpkg-shlibdeps.
set(CPACK_DEBIAN_PANEL_PACKAGE_SHLIBDEPS ON)
# The face the dialog template's font maps to, for the template's layout.
set(CPACK_DEBIAN_PANEL_PACKAGE_RECOMMENDS fonts-ipafont-gothic)

set(library_package libserialcom${PROJECT_VERSION_MAJOR})
set(library_about "Ports COM1 to COM256 are addressed by number: open with fixed defaults
(9600 baud, 8N1), apply a packed settings word, set timeouts, write
synchronously, close. Every call answers with a small integer. On Linux the
ports are terminal devices, kept with lock files and exclusive use.")
debian_package(serialcom_runtime ${library_package} libs "\
serial port library: COM ports by number
${library_about}
.
This package holds the shared library.")
# CPack's own scan of a shared library (SHLIBDEPS, GENERATE_SHLIBS) would
# add maintainer scripts that run ldconfig, where Debian wants its trigger:
# the shlibs file and the trigger are ours, and the library's Depends comes
# from dpkg-shlibdeps when cpack runs (cmake/debian_library_depends.cmake).
# The symbols file names the version that brought each call (the package
# tests compare it with what dpkg-gensymbols finds in the library).
set(library_shlibs ${PROJECT_BINARY_DIR}/packaging/debian/shlibs)
set(library_symbols ${PROJECT_BINARY_DIR}/packaging/debian/symbols)
configure_file(${PACKAGE_SOURCE_DIR}/debian/serialcom/shlibs.in ${library_shlibs} @ONLY)
configure_file(${PACKAGE_SOURCE_DIR}/debian/serialcom/symbols.in ${library_symbols} @ONLY)
set(CPACK_DEBIAN_SERIALCOM_RUNTIME_PACKAGE_CONTROL_EXTRA ${library_shlibs} ${library_symbols}
    ${PACKAGE_SOURCE_DIR}/debian/serialcom/triggers)
set(CPACK_DEBIAN_SERIALCOM_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian_library_depends.cmake)
set(CPACK_SERIALCOM_LIBRARY ${PROJECT_BINARY_DIR}/serialcom/libserialcom.so.${PROJECT_VERSION})

debian_package(serialcom_dev libserialcom-dev libdevel "\
serial port library: COM ports by number (development files)
${library_about}
.
This package holds the header serialcom/com.h, the static library, the
files that pkg-config and CMake find it by (serialcom, SerialCom), and the
manual pages of the calls.")
set(CPACK_DEBIAN_SERIALCOM_DEV_PACKAGE_DEPENDS "${library_package} (= ${PROJECT_VERSION})")
# The library's manual pages: a new call's page needs only its file.
file(GLOB library_manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.3)
foreach(page ${library_manual_pages})
  debian_install_manual_page(${page} serialcom_dev)
endforeach()

include(CPack)
