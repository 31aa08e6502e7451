# make install and the Debian package. PREFIX/bin/quorvane, its Libs/ folder
# and the windows' module quorvane-gui.so in PREFIX/lib/quorvane/ (found there
# by the program), and the desktop files of data/CMakeLists.txt.
#
# On Windows (the installer and the portable zip of scripts/package-windows.sh)
# every executable and DLL the build puts into bin/ goes to PREFIX/bin/, beside
# one another, where the loader finds a linked DLL and the program finds its
# windows' module; Libs/ goes to PREFIX/lib/quorvane/ as elsewhere. Libs/ not
# beside the executables is what makes the copy an installed one that keeps
# its settings in the account's folder, even in a folder the user may write.
if(WIN32)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/ DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILES_MATCHING PATTERN "*.exe" PATTERN "*.dll" PATTERN "Libs" EXCLUDE)
  install(DIRECTORY ${QUORVANE_LIBS_DIR}/ DESTINATION ${QUORVANE_INSTALL_FILES_DIR}/Libs
    PATTERN "*.ini" EXCLUDE)
  return()
endif()
install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(QUORVANE_BUILD_GUI)
  install(TARGETS quorvane_windows LIBRARY DESTINATION ${QUORVANE_INSTALL_FILES_DIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/SoundTrack.png
  DESTINATION ${QUORVANE_INSTALL_FILES_DIR}/Libs RENAME SoundTrack.dll)

# cpack -G DEB: one binary package whose library dependencies come from
# dpkg-shlibdeps. The Qt platform plugin and the icon font are loaded at run
# time, so no library link names them: they are listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane maintainers <maintainers@users.noreply.c-seed-5be0a246.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen recorder for X11 desktops")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvane records the whole screen, a region, a window or a camera to MP4,\n\
AVI or WMV files, with sound from a PulseAudio source, a pointer that shows\n\
held mouse buttons, a watermark, a countdown, global hotkeys and a live\n\
preview. A command line (quorvane record) makes scripted recordings.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-font-awesome")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
