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

set(CPACK_PACKAGE_NAME kestrovavers)
set(CPACK_PACKAGE_VENDOR "KestrovaVers developers")
set(CPACK_PACKAGE_CONTACT "KestrovaVers developers <kestrovavers@localhost>")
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
# Library dependencies come from dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, but used when present: the Wayland platform plugin, a font with Arial's
# metrics for the status line, xdg-open for documents, folders and URLs, lp for "print".
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation2 | fonts-liberation, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client")

include(CPack)
