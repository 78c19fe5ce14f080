# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the shared library's package
# depends on what dpkg-shlibdeps finds the library needs, as CPack's own
# scan would have found it (see cmake/packaging.cmake).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# dpkg-shlibdeps wants to be run in a source tree: an empty one will do.
set(tree ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
file(MAKE_DIRECTORY ${tree}/debian)
file(TOUCH ${tree}/debian/control)
# Its warning that the library is not yet where the package puts it is
# expected: shown only when it fails.
execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_SERIALCOM_LIBRARY}
  WORKING_DIRECTORY ${tree} OUTPUT_VARIABLE substvars ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_SERIALCOM_LIBRARY} failed:\n${errors}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" substvars "${substvars}")
set(CPACK_DEBIAN_SERIALCOM_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
