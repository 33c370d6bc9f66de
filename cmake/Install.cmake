# What `cmake --install` puts under the prefix, and the Debian package built from the same rules
# (`cpack -G DEB` in the build folder):
#   bin/orbelin, bin/popnote                       the program and the default action's notifier
#   share/icons/hicolor/64x64/apps/orbelin.png     the program's icon
#   share/applications/orbelin.desktop             the application-menu entry
#   etc/xdg/autostart/orbelin.desktop              the tray program at log-in (/etc for /usr)
#   lib/systemd/user/orbelin.service               `orbelin --headless` as a user service
# The translations are embedded in the program. The entries and the unit name the program by its
# absolute path under the prefix given at install time, so an install to any prefix works.
include(GNUInstallDirs)
include(cmake/Translations.cmake)

install(TARGETS orbelin popnote RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/res/tray.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME orbelin.png)

install(CODE "set(ORBELIN_LINUX_FILES \"${CMAKE_SOURCE_DIR}/res/linux\")
  set(ORBELIN_STAGING_ROOT \"${CMAKE_BINARY_DIR}/install-files\")
  set(ORBELIN_BINDIR_NAME \"${CMAKE_INSTALL_BINDIR}\")
  set(ORBELIN_DATADIR_NAME \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
  # The prefix is known only now: `cmake --install --prefix` and CPack both set it at this point.
  set(ORBELIN_BINDIR "${CMAKE_INSTALL_PREFIX}/${ORBELIN_BINDIR_NAME}")
  # One staging folder per destination, so that installs to two places at once do not meet.
  string(MD5 orbelin_destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
  set(ORBELIN_STAGING "${ORBELIN_STAGING_ROOT}/${orbelin_destination}")
  # As GNUInstallDirs has it: a /usr install keeps its configuration in /etc.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(orbelin_sysconf "/etc")
  else()
    set(orbelin_sysconf "${CMAKE_INSTALL_PREFIX}/etc")
  endif()
  # The entries and the unit name the program as one word: a path with blanks is quoted; the
  # characters that would need escapes of their own in either format are refused (CMake
  # has made any backslash a slash by now).
  set(ORBELIN_EXEC "${ORBELIN_BINDIR}/orbelin")
  if(ORBELIN_EXEC MATCHES "[\"`$%]")
    message(FATAL_ERROR "install prefix must not contain \" ` $ or %: ${CMAKE_INSTALL_PREFIX}")
  endif()
  if(ORBELIN_EXEC MATCHES "[ \t]")
    set(ORBELIN_EXEC "\"${ORBELIN_EXEC}\"")
  endif()
  file(MAKE_DIRECTORY "${ORBELIN_STAGING}/autostart")
  foreach(name orbelin.desktop orbelin.service)
    configure_file("${ORBELIN_LINUX_FILES}/${name}.in" "${ORBELIN_STAGING}/${name}" @ONLY)
  endforeach()
  configure_file("${ORBELIN_LINUX_FILES}/orbelin-autostart.desktop.in"
    "${ORBELIN_STAGING}/autostart/orbelin.desktop" @ONLY)
  file(INSTALL "${ORBELIN_STAGING}/orbelin.desktop"
    DESTINATION "${CMAKE_INSTALL_PREFIX}/${ORBELIN_DATADIR_NAME}/applications")
  file(INSTALL "${ORBELIN_STAGING}/autostart/orbelin.desktop"
    DESTINATION "${orbelin_sysconf}/xdg/autostart")
  file(INSTALL "${ORBELIN_STAGING}/orbelin.service"
    DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
]])

# The Debian package. Its library dependencies come from the installed binaries (dpkg-shlibdeps);
# the services that mount shares and keep passwords are recommended, since the program runs
# without them (drives then cannot be bound, passwords live for the run only).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbelin)
set(CPACK_PACKAGE_VENDOR Tamrik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps network drives available with failover to a second share or folder")
set(CPACK_PACKAGE_DESCRIPTION "ORBELIN watches network drives: for each one a primary SMB share and an optional failover target (a second share or a local folder). It rebinds a lost drive, fails over, returns to the primary when it is back and watches free space; every change is logged, sounded and can start a program. It runs as a tray program or as a headless user service.")
set(ORBELIN_PACKAGE_CONTACT "ORBELIN maintainers <orbelin@example.com>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ORBELIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install code above reads the real prefix; with DESTDIR the package's staging folder is not
# mistaken for it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Files under /etc are the administrator's once installed: an upgrade asks before replacing them.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/xdg/autostart/orbelin.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
# Qt's own German (the buttons of every question, the file dialogs, the edit fields' menus) comes
# from Debian's translations of Qt, which the library packages do not pull in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# dbus-user-session gives the user service a session bus: GVfs mounts through it and the
# commands reach the service through it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gvfs-backends, gvfs-fuse, dbus-user-session, gnome-keyring | kwalletmanager | keepassxc")
include(CPack)
