# The files Debian wants beside every package's contents: the licence as
# usr/share/doc/<package>/copyright, the changelog as changelog.gz there
# (the name for a package versioned like the project, without a Debian
# revision), and manual pages, compressed as Debian does (gzip -9n: the
# same bytes from every build).
set(debian_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_changelog})
file(STRINGS ${debian_changelog} debian_changelog_top LIMIT_COUNT 1)
if(NOT debian_changelog_top MATCHES "^[a-z0-9.+-]+ \\(([^()]+)\\) ")
  message(FATAL_ERROR "${debian_changelog}: the top line names no version")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${debian_changelog}: the top entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()

set(debian_docs_dir ${PROJECT_BINARY_DIR}/packaging/debian)
add_custom_target(debian_docs ALL)

# source (copied, or configured when it ends in .in) compressed into
# debian_docs_dir as name.gz; the result's path in ${out}.
function(debian_gzip source name out)
  set(copy ${debian_docs_dir}/${name})
  if(source MATCHES "\\.in$")
    configure_file(${source} ${copy} @ONLY)
  else()
    configure_file(${source} ${copy} COPYONLY)
  endif()
  add_custom_command(OUTPUT ${copy}.gz COMMAND gzip -9nkf ${copy} DEPENDS ${copy} VERBATIM)
  target_sources(debian_docs PRIVATE ${copy}.gz)
  set(${out} ${copy}.gz PARENT_SCOPE)
endfunction()

debian_gzip(${debian_changelog} changelog debian_changelog_gz)

function(debian_install_docs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${debian_changelog_gz}
    DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()

# page: a manual page source NAME.SECTION, or NAME.SECTION.in configured
# with the project's variables.
function(debian_install_manual_page page component)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  string(REGEX MATCH "[^.]+$" section ${name})
  debian_gzip(${page} ${name} page_gz)
  install(FILES ${page_gz} DESTINATION share/man/man${section} COMPONENT ${component})
endfunction()
