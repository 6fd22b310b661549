# What cmake --install puts under the prefix:
#   lib/tonwick/                 the program folder, laid out as in the build folder:
#                                Tonwick, twk-mcp and the codecs module side by side,
#                                each program finding the others beside itself
#   bin/Tonwick, bin/twk-mcp     symbolic links into the program folder
#   share/applications/<id>.desktop                 the desktop entry
#   share/icons/hicolor/<N>x<N>/apps/<id>.png, share/icons/hicolor/scalable/apps/<id>.svg
# <id> is the application identifier of the configuration (TONWICK_APP_ID).
set(TONWICK_PROGRAM_FOLDER "lib/tonwick")

install(TARGETS Tonwick twk-mcp RUNTIME DESTINATION "${TONWICK_PROGRAM_FOLDER}")
install(TARGETS tonwick_codecs_module LIBRARY DESTINATION "${TONWICK_PROGRAM_FOLDER}")

foreach(size IN LISTS TONWICK_THEME_ICON_SIZES)
  install(FILES "${TONWICK_ICON_DIR}/hicolor/${size}x${size}/apps/${TONWICK_APP_ID}.png"
          DESTINATION "share/icons/hicolor/${size}x${size}/apps")
endforeach()
install(FILES "${TONWICK_ICON_SVG}" DESTINATION share/icons/hicolor/scalable/apps RENAME "${TONWICK_APP_ID}.svg")

# The links and the desktop entry name the prefix of the install itself
# (cmake --install --prefix), so they are written at install time.
configure_file("${CMAKE_CURRENT_LIST_DIR}/install_launchers.cmake.in" "${PROJECT_BINARY_DIR}/install_launchers.cmake"
               @ONLY)
install(SCRIPT "${PROJECT_BINARY_DIR}/install_launchers.cmake")
