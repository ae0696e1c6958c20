# Copies language files, tips and help next to the executables, so AppDir holds them as designed.
file(GLOB_RECURSE TSLN_DATA_FILES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/data/language/*
     ${CMAKE_SOURCE_DIR}/data/help/*
     ${CMAKE_SOURCE_DIR}/data/*.tip)
set(TSLN_DATA_OUTPUTS "")
foreach(src IN LISTS TSLN_DATA_FILES)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/data ${src})
  set(dst ${TSLN_APPDIR}/${rel})
  add_custom_command(OUTPUT ${dst} COMMAND ${CMAKE_COMMAND} -E copy ${src} ${dst} DEPENDS ${src} VERBATIM)
  list(APPEND TSLN_DATA_OUTPUTS ${dst})
endforeach()
add_custom_target(tsln_data ALL DEPENDS ${TSLN_DATA_OUTPUTS})
