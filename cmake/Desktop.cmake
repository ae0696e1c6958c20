# What the desktop and the system's tools read about the programs: the desktop entry, the
# software-centre metainfo, the manual pages (made from the programs' own --help by help2man and a
# hand-written part in data/man) and the shell completion of tessaline-cli. Built into
# <build>/share, laid out as it is installed.
set(TSLN_APP_ID io.github.tessaline.Tessaline)
set(TSLN_SHARE_BUILD ${CMAKE_BINARY_DIR}/share)
set(TSLN_METAINFO_HOME "https://github.com/tessaline/tessaline" CACHE STRING
    "Home page named in the software-centre metainfo")
set(TSLN_SCREENSHOT_BASE "https://raw.githubusercontent.com/tessaline/tessaline/main/docs" CACHE STRING
    "Address of the folder that serves docs/*.png, for the software-centre metainfo")
if(TSLN_HOME_PAGE)
  set(TSLN_METAINFO_HOME ${TSLN_HOME_PAGE})
endif()
configure_file(${CMAKE_SOURCE_DIR}/data/${TSLN_APP_ID}.metainfo.xml.in
               ${TSLN_SHARE_BUILD}/metainfo/${TSLN_APP_ID}.metainfo.xml @ONLY)

find_program(TSLN_GZIP gzip REQUIRED)
option(TSLN_MANPAGES "Make the manual pages (needs help2man)" ON)
set(TSLN_MAN_OUTPUTS "")
if(TSLN_MANPAGES)
  find_program(TSLN_HELP2MAN help2man REQUIRED)
  set(man_programs tessaline-cli)
  if(TSLN_GUI)
    list(APPEND man_programs tessaline)
  endif()
  set(name_tessaline "collect audio files in a list and convert them to MP3")
  set(name_tessaline-cli "identify audio files and convert them to MP3 without a window")
  find_program(TSLN_SED sed REQUIRED)
  foreach(program IN LISTS man_programs)
    set(include ${CMAKE_SOURCE_DIR}/data/man/${program}.h2m)
    set(page ${TSLN_SHARE_BUILD}/man/man1/${program}.1)
    # Debian's policy wants pages compressed with gzip -9n (no name or time in the header).
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TSLN_SHARE_BUILD}/man/man1
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1797292800
              ${TSLN_HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${name_${program}}"
              --include=${include} --output=${page} $<TARGET_FILE:${program}>
      # The help names the settings file of the copy it was run from: the build tree's here.
      COMMAND ${TSLN_SED} -i -e "/^Settings file: /d" ${page}
      COMMAND ${TSLN_GZIP} -9nf ${page}
      DEPENDS ${program} ${include}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND TSLN_MAN_OUTPUTS ${page}.gz)
  endforeach()
endif()
# Debian's policy wants a changelog in every package's doc folder; this one names the release.
set(TSLN_DEB_CHANGELOG ${TSLN_SHARE_BUILD}/doc/changelog.Debian)
if(TSLN_SUPPORT_MAIL)
  set(changelog_maintainer "Tessaline developers <${TSLN_SUPPORT_MAIL}>")
else()
  set(changelog_maintainer "Tessaline developers")
endif()
file(WRITE ${TSLN_DEB_CHANGELOG}.in
     "tessaline (${PROJECT_VERSION}-${TSLN_BUILD_NUMBER}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${changelog_maintainer}  Tue, 15 Dec 2026 00:00:00 +0000\n")
configure_file(${TSLN_DEB_CHANGELOG}.in ${TSLN_DEB_CHANGELOG} COPYONLY)
add_custom_command(
  OUTPUT ${TSLN_DEB_CHANGELOG}.gz
  COMMAND ${TSLN_GZIP} -9nkf ${TSLN_DEB_CHANGELOG}
  DEPENDS ${TSLN_DEB_CHANGELOG}
  VERBATIM)
add_custom_target(tsln_desktop_files ALL DEPENDS ${TSLN_MAN_OUTPUTS} ${TSLN_DEB_CHANGELOG}.gz)
install(FILES ${TSLN_DEB_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaline)

if(TSLN_GUI)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${TSLN_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${TSLN_SHARE_BUILD}/metainfo/${TSLN_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/data/icons/tessaline-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${TSLN_APP_ID}.png)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/tessaline.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${TSLN_APP_ID}.svg)
endif()
if(TSLN_MAN_OUTPUTS)
  install(FILES ${TSLN_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/tessaline-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tessaline-cli)
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/_tessaline-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
