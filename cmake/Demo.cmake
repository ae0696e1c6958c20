# The demo WAV that `make run` converts on a machine without a display: made by a small generator
# at build time, so no audio file lives in the repository.
add_executable(tsln_make_demo_wav ${CMAKE_SOURCE_DIR}/tools/MakeDemoWav.cpp)
# Kept out of the program folder: it is a build tool, not part of the program.
set_target_properties(tsln_make_demo_wav PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(TSLN_DEMO_WAV ${CMAKE_BINARY_DIR}/demo/demo.wav)
add_custom_command(OUTPUT ${TSLN_DEMO_WAV}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/demo
                   COMMAND tsln_make_demo_wav ${TSLN_DEMO_WAV}
                   DEPENDS tsln_make_demo_wav
                   COMMENT "Generating the demo WAV"
                   VERBATIM)
add_custom_target(tsln_demo ALL DEPENDS ${TSLN_DEMO_WAV})
