# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of the suite, built by `./suite package` (never by the tests):
#
#   cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
#         -DCMAKE_INSTALL_SYSCONFDIR=/etc -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
#   cmake --build build-package --target kestrum-package-files
#   cd build-package && cpack
#
# The libraries the programs link are found by dpkg-shlibdeps; what they load at run
# time is listed by hand: the Qt Quick modules their QML imports, the xcb platform and
# SVG plugins, the font of their Chinese text and the icon themes.

# What the package installs, so that it can be built without the tests.
add_custom_target(kestrum-package-files
  DEPENDS pelmora sorvane vantrel pelmora-recorder kestrum-man-pages)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kestrum-utilities)
configure_file(debian/changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
          ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(kestrum-package-changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
add_dependencies(kestrum-package-files kestrum-package-changelog)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz debian/copyright DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrum-utilities)
set(CPACK_PACKAGE_VERSION ${CMAKE_PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrum developers")
set(CPACK_PACKAGE_CONTACT "Kestrum developers <kestrum-utilities@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notification archive, folder organizer and process manager")
set(CPACK_PACKAGE_DESCRIPTION
 "Three small desktop utilities with Chinese user interfaces:
Pelmora keeps a local archive of the desktop's notifications and of your
interactions with them, and helps you quiet the noisy applications; a
session recorder (pelmora-recorder) writes what it reads.
Sorvane tidies a folder into category folders by type or by month; every
batch is kept in a journal and can be undone.
Vantrel lists your processes with their CPU and memory use and a CPU trend,
and ends a chosen process safely.")
# GPL-3.0-or-later: the licence text travels with the package's metadata, and the
# Debian copyright file (installed above) names it for every file.
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

# name_version_arch.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, \
qml6-module-qtquick-shapes, qml6-module-qtquick-templates, qml6-module-qtquick-window, \
qml6-module-qtquick-dialogs, qml6-module-qtqml, qml6-module-qtqml-models, \
qml6-module-qtqml-workerscript, libqt6svg6, fonts-noto-cjk, \
breeze-icon-theme, hicolor-icon-theme, shared-mime-info, qt6-translations-l10n")
# Switching other applications' notifications uses the desktop's own tools; revealing
# files opens the file manager. On a Wayland session the windows are native Wayland
# clients through Qt's Wayland platform plugin (without it, they run under XWayland). The
# desktop portal gives the desktop's own file dialogs (Qt's own are used without it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "xdg-utils, qt6-wayland, xdg-desktop-portal, qt6-xdgdesktopportal-platformtheme")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libglib2.0-bin, xfconf, libkf5config-bin")

include(CPack)
