# Installing: the programs, the desktop entry, the icons, the AppStream
# metadata (and, from Debian 13, lintian's override for its warning), the
# manual pages and the licence, where Debian keeps each. A build without the
# tools installs the program and what goes with it.
include(GNUInstallDirs)
set(programs parabola)
set(pages parabola.1)
if(PARABOLA_TOOLS)
  list(APPEND programs parabola-frames)
  list(APPEND pages parabola-frames.1)
endif()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/parabola.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/invalid.parabola.demo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Debian 13's AppStream warns that the metadata names no homepage, and
# lintian passes the warning on; the project has none, so a package built
# there or later (testing gives no version) carries lintian's override for
# it. Debian 12's lintian knows no such tag and takes the override for an
# error.
cmake_host_system_information(RESULT distribution QUERY DISTRIB_ID)
cmake_host_system_information(RESULT release QUERY DISTRIB_VERSION_ID)
if(distribution STREQUAL "debian" AND (release STREQUAL "" OR release VERSION_GREATER_EQUAL 13))
  install(FILES ${PROJECT_SOURCE_DIR}/resources/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME parabola)
endif()
foreach(size IN LISTS PARABOLA_THEME_ICON_SIZES)
  install(FILES ${PARABOLA_ICON_DIR}/${size}/parabola.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
set(docs ${PROJECT_BINARY_DIR}/doc)
set(manuals "")
foreach(page IN LISTS pages)
  add_custom_command(OUTPUT ${docs}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/resources/man/${page} > ${docs}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/man/${page} VERBATIM)
  list(APPEND manuals ${docs}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${docs}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
  COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/resources/changelog > ${docs}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/changelog VERBATIM)
add_custom_target(docs ALL DEPENDS ${manuals} ${docs}/changelog.gz)
# Built with the program, so that installing works after building it alone.
add_dependencies(parabola docs)
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/copyright ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A Debian package of the above: scripts/package.sh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parabola)
set(CPACK_PACKAGE_VENDOR "The parabola developers")
set(CPACK_PACKAGE_CONTACT "The parabola developers <maintainers@parabola.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "red cross and green parabola turning, drawn pixel by pixel")
# The long description; CPack puts the summary before it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small graphics demo. One window; in it a figure turns about a fixed
centre: two perpendicular red diameters and a green parabola whose vertex
sits at the centre. Every 100 ms the figure is drawn again one degree
further on, the parabola's bend five degrees of phase further. A button
draws it once more.

parabola-frames lists, renders and animates the frames.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are computed from the binaries as CPack's own would be
# (dpkg-shlibdeps), by cmake/DebianDependencies.cmake when cpack runs: what
# the programs and the window backends link is Depends; what only the
# screen reader's adapter links (ATK and its bridge) is Recommends, so that
# a minimal system runs the program without them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# libdecor draws the Wayland window's frame with a plugin where the
# compositor draws none (GNOME's); the Wayland backend loads it at run time
# only there (platform/wayland/decor_library.h), so it links none.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-0, libdecor-0-plugin-1-cairo | libdecor-0-plugin-1-gtk")
set(binaries ${programs} platform_x11 platform_wayland)
list(TRANSFORM binaries REPLACE "(.+)" "$<TARGET_FILE:\\1>")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/DebianDependencies.cmake CONTENT
"set(depended_binaries \"${binaries}\")
set(recommended_binaries \"$<TARGET_FILE:platform_atk>\")
set(shlibdeps_scratch \"${PROJECT_BINARY_DIR}/shlibdeps\")
include(${PROJECT_SOURCE_DIR}/cmake/DebianDependencies.cmake)
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/DebianDependencies.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
include(CPack)
