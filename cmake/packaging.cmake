# What `cmake --install` puts where, and the package CPack makes of it: a
# .deb of the native panel on Linux, a .zip of the program on Windows (the
# i686 cross build packages itself; scripts/package runs both).
set(PACKAGE_NAME serial-test-panel)
set(PACKAGE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging)

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RS-232C test panel: open COM1, send test strings, see each result")
set(CPACK_PACKAGE_DESCRIPTION "One dialog with Japanese texts: its buttons open serial port COM1, \
send A, abc or 12345 and close the port again, and a status box shows what was done \
and the value the serial library returned. SERIAL_COM1 points COM1 at any terminal device.")
set(CPACK_PACKAGE_CONTACT "RS-232C test panel developers" CACHE STRING "Maintainer named in the packages")
set(CPACK_STRIP_FILES ON)

# Installs target's program under the package's name. Renaming takes
# install(PROGRAMS), which leaves stripping (install/strip, CPack) to us.
function(install_program_renamed target destination name)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination} RENAME ${name})
  if(NOT CMAKE_STRIP)
    return()
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endfunction()

if(WIN32)
  # One folder: the program, which needs no DLLs beside it, and a README.
  set(readme ${PROJECT_BINARY_DIR}/packaging/README.txt)
  configure_file(${PACKAGE_SOURCE_DIR}/windows/README.txt.in ${readme} NEWLINE_STYLE CRLF)
  install_program_renamed(testpanel . ${PACKAGE_NAME}.exe)
  install(FILES ${readme} DESTINATION .)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(windows_flavour win32)
  else()
    set(windows_flavour win64)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PACKAGE_NAME}-${PROJECT_VERSION}-${windows_flavour})
else()
  # A name of its own in bin/: "testpanel" says too little there.
  install_program_renamed(testpanel bin ${PACKAGE_NAME})
  install(FILES ${PACKAGE_SOURCE_DIR}/linux/${PACKAGE_NAME}.desktop DESTINATION share/applications)
  install(FILES ${PACKAGE_SOURCE_DIR}/linux/${PACKAGE_NAME}.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/${PACKAGE_NAME})
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  # Libraries from the binary itself, through dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The face the dialog template's font maps to, for the template's layout.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-ipafont-gothic)
endif()

include(CPack)
