# Installation into a standard prefix and the Debian package.
#   <prefix>/bin                          tessaline, tessaline-cli
#   <prefix>/share/tessaline              language/, *.tip, help/ (found through ../share/tessaline)
#   <prefix>/share/applications           io.github.tessaline.Tessaline.desktop
#   <prefix>/share/metainfo               io.github.tessaline.Tessaline.metainfo.xml
#   <prefix>/share/icons/hicolor/*/apps   io.github.tessaline.Tessaline.png / .svg
#   <prefix>/share/man/man1               tessaline.1.gz, tessaline-cli.1.gz
#   <prefix>/share/bash-completion, zsh   completion of tessaline-cli
set(TSLN_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/tessaline)

install(TARGETS tessaline-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TSLN_GUI)
  install(TARGETS tessaline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The same files Data.cmake puts beside the programs in the build tree, with the same relative paths.
foreach(src IN LISTS TSLN_DATA_FILES)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/data ${src})
  get_filename_component(reldir ${rel} DIRECTORY)
  install(FILES ${src} DESTINATION ${TSLN_SHARE_DIR}/${reldir})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/Desktop.cmake)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaline)

# --- Debian package: `make package` (cpack -G DEB in the build folder) --------------------------
set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_VENDOR "Tessaline developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch audio to MP3 converter for the desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessaline converts WAV, FLAC, AIFF, Ogg Vorbis and Opus files and CUE\n"
    "images to MP3 with the LAME engine, on every core at once, in one window\n"
    "that shows the whole batch, keeping tags and covers and adding ReplayGain.\n"
    "tessaline-cli identifies and converts files without a window, for scripts.")
# Lines of at most 80 characters, as Debian's policy asks of a description.
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TSLN_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TSLN_SUPPORT_MAIL)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaline developers <${TSLN_SUPPORT_MAIL}>")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaline developers")
endif()
if(TSLN_HOME_PAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TSLN_HOME_PAGE})
endif()
# The libraries the programs link are found by dpkg-shlibdeps (versions included); the window
# system plugin is loaded at run time, so no linker can see it and it is named here.
find_program(TSLN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TSLN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(TSLN_DEB_DEPENDS "")
else()
  set(TSLN_DEB_DEPENDS "libc6, libstdc++6, libgcc-s1, libmp3lame0, libtag1v5, libsndfile1, libmpg123-0, libglib2.0-0, libcue2, libgdk-pixbuf-2.0-0, libsqlite3-0")
  if(TSLN_GUI)
    string(APPEND TSLN_DEB_DEPENDS ", libqt6core6, libqt6gui6, libqt6network6, libqt6widgets6")
  endif()
endif()
if(TSLN_GUI)
  if(TSLN_DEB_DEPENDS)
    string(APPEND TSLN_DEB_DEPENDS ", ")
  endif()
  string(APPEND TSLN_DEB_DEPENDS "qt6-qpa-plugins")
  # A font to draw text with, and xdg-open for the guide and web pages.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, xdg-utils")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TSLN_DEB_DEPENDS}")
set(CPACK_GENERATOR DEB)
include(CPack)
