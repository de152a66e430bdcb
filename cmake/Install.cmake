# Installing: the programs, the desktop entry and the AppStream metadata
# (named after the component's id), the icons and the manual pages, where
# Debian keeps each; the Debian package adds its changelog and copyright
# (debian/). A build without the tools installs the program and what goes
# with it.
include(GNUInstallDirs)
set(programs parabola)
set(pages parabola.1)
if(PARABOLA_TOOLS)
  list(APPEND programs parabola-frames)
  list(APPEND pages parabola-frames.1)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A launcher keeps one window of the program (SingleMainWindow, a key of
# desktop entries from their version 1.5 on); Debian 12's desktop-file-utils
# knows version 1.4 only, and its GNOME reads the key's older name.
set(component invalid.parabola.parabola)
cmake_host_system_information(RESULT distribution QUERY DISTRIB_ID)
cmake_host_system_information(RESULT release QUERY DISTRIB_VERSION_ID)
if(distribution STREQUAL "debian" AND release MATCHES "^[0-9]+$" AND release LESS 13)
  set(SINGLE_WINDOW X-GNOME-SingleWindow)
else()
  set(SINGLE_WINDOW SingleMainWindow)
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/${component}.desktop.in ${PROJECT_BINARY_DIR}/${component}.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${component}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${component}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS PARABOLA_THEME_ICON_SIZES)
  install(FILES ${PARABOLA_ICON_DIR}/${size}/parabola.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PARABOLA_ICON_DIR}/scalable/parabola.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PARABOLA_ICON_DIR}/symbolic/parabola-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
set(docs ${PROJECT_BINARY_DIR}/doc)
set(manuals "")
foreach(page IN LISTS pages)
  add_custom_command(OUTPUT ${docs}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/resources/man/${page} > ${docs}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/man/${page} VERBATIM)
  list(APPEND manuals ${docs}/${page}.gz)
endforeach()
add_custom_target(docs ALL DEPENDS ${manuals})
# Built with the program, so that installing works after building it alone.
add_dependencies(parabola docs)
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

