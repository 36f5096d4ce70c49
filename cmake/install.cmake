# Linux desktop integration and the Debian package. Included by the top CMakeLists.txt after
# the KestrovaVers target and its install rule.
#
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)      -> build/kestrovavers_<version>_<arch>.deb

set(KV_DIST ${CMAKE_CURRENT_SOURCE_DIR}/dist)

# The desktop entry's name is the one the taskbar progress signal names
# (application://kestrovavers.desktop) and the one the Qt application announces, so docks
# and Wayland compositors tie the window and its progress to this entry.
install(FILES ${KV_DIST}/kestrovavers.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KV_DIST}/kestrovavers.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${KV_DIST}/kestrovavers-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME kestrovavers.png)
endforeach()

# A stripped install (cpack strips) also drops the compiler's notes, as Debian's dh_strip does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/KestrovaVers\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# Documentation: the licence in Debian's machine-readable form, the changelog and the manual
# page gzipped as Debian wants them (-9n: no name or time stamp inside, reproducible), and
# the examples.
set(KV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/kestrovavers)
file(STRINGS ${KV_DIST}/changelog kv_changelog_head LIMIT_COUNT 1)
if(NOT kv_changelog_head MATCHES "^kestrovavers \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/changelog does not begin with version ${PROJECT_VERSION}")
endif()
set(kv_gzipped)
foreach(doc changelog KestrovaVers.1)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${KV_DIST}/${doc} ${CMAKE_CURRENT_BINARY_DIR}/${doc}
                     COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/${doc}
                     DEPENDS ${KV_DIST}/${doc} VERBATIM)
  list(APPEND kv_gzipped ${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(kv_docs ALL DEPENDS ${kv_gzipped})
install(FILES ${KV_DIST}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${KV_DOCDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KestrovaVers.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${KV_DIST}/examples/ DESTINATION ${KV_DOCDIR}/examples)

# The packager names themselves here; the default is a placeholder that Debian's tools accept.
set(KV_MAINTAINER "KestrovaVers developers <kestrovavers@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

set(CPACK_PACKAGE_NAME kestrovavers)
set(CPACK_PACKAGE_VENDOR "KestrovaVers developers")
set(CPACK_PACKAGE_CONTACT "${KV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a networked application up to date and starts it")
set(CPACK_PACKAGE_DESCRIPTION
    "KestrovaVers is started in place of an application. It copies newer versions\n\
of the files that its action file lists from a versions folder (as a rule a\n\
file-server share) into the local folder, mirrors a folder tree by last-write\n\
times, waits a set time and starts the application, showing its progress in a\n\
small window and on the taskbar button. Every copy replaces its destination in\n\
one step, so an interrupted copy never leaves a half-written file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Library dependencies come from dpkg-shlibdeps (package dpkg-dev). Without it CPack would
# quietly write an empty Depends, so the package step stops instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack_checks.cmake)
# Not linked, but used when present: the Wayland platform plugin, a font with Arial's
# metrics for the status line, xdg-open for documents, folders and URLs, lp for "print".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation2 | fonts-liberation, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")
if(KV_SMB_HELPER)
  include(${CMAKE_CURRENT_SOURCE_DIR}/smb/package.cmake)
endif()

include(CPack)
