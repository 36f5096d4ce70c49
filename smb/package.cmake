# SPDX-License-Identifier: GPL-3.0-or-later
# The helper's Debian package, kestrovavers-smb, beside the program's own: CPack makes one
# package per component, the program's files being the unnamed component. Included by
# cmake/install.cmake before include(CPack), after the program's package settings.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified smb)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
# CPackDeb puts the one summary line before every component's description; without it each
# component's description begins with its own summary, the program's as before.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
# The program's Recommends and Suggests are the program's only.
foreach(field RECOMMENDS SUGGESTS)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_${field} "${CPACK_DEBIAN_PACKAGE_${field}}")
  unset(CPACK_DEBIAN_PACKAGE_${field})
endforeach()

set(CPACK_DEBIAN_SMB_PACKAGE_NAME kestrovavers-smb)
set(CPACK_DEBIAN_SMB_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SMB_PACKAGE_ENHANCES kestrovavers)
set(CPACK_DEBIAN_SMB_DESCRIPTION "SMB helper of KestrovaVers, reading shares without a mount
KestrovaVers starts this helper when a versions folder, a mirrored folder or
an action file is on an SMB share (//server/share/...) that is not mounted.
It lists folders with their entries' attributes, looks up names and reads
files through Samba's libsmbclient, one connection per process, and talks
to the program over two pipes. It is a program apart since libsmbclient is
GPL-3.0-or-later, while KestrovaVers is under the Expat licence.")
