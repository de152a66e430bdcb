# The Wayland backend: libwayland-client and xkbcommon, and libdecor's
# header for the window's frame (libdecor itself is loaded at run time,
# only where the compositor draws no frame); the protocols' code is made from
# wayland-protocols' descriptions by wayland-scanner. Protocols that a
# release's wayland-protocols lacks are left out (Debian 12's 1.31 has no
# cursor-shape-v1 and no xdg-toplevel-icon-v1): the backend then does
# without them.
enable_language(C)  # wayland-scanner writes C
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_LIBS REQUIRED IMPORTED_TARGET wayland-client wayland-cursor xkbcommon)
pkg_check_modules(LIBDECOR REQUIRED libdecor-0)  # its header only
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found (Debian: wayland-protocols)")
endif()
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${protocol_dir})
set(protocol_sources)
# wayland_protocol(NAME PATH): NAME-client-protocol.h and NAME-protocol.c
# from wayland-protocols' PATH.
function(wayland_protocol name path)
  set(xml ${WAYLAND_PROTOCOLS_DIR}/${path})
  add_custom_command(
    OUTPUT ${protocol_dir}/${name}-client-protocol.h ${protocol_dir}/${name}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${protocol_dir}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${protocol_dir}/${name}-protocol.c
    DEPENDS ${xml} VERBATIM)
  set(protocol_sources ${protocol_sources} ${protocol_dir}/${name}-protocol.c PARENT_SCOPE)
endfunction()

wayland_protocol(xdg-shell stable/xdg-shell/xdg-shell.xml)
wayland_protocol(viewporter stable/viewporter/viewporter.xml)
wayland_protocol(fractional-scale-v1 staging/fractional-scale/fractional-scale-v1.xml)
wayland_protocol(xdg-activation-v1 staging/xdg-activation/xdg-activation-v1.xml)
wayland_protocol(xdg-output-unstable-v1 unstable/xdg-output/xdg-output-unstable-v1.xml)
wayland_protocol(xdg-decoration-unstable-v1 unstable/xdg-decoration/xdg-decoration-unstable-v1.xml)
set(has_cursor_shape 0)
if(EXISTS ${WAYLAND_PROTOCOLS_DIR}/staging/cursor-shape/cursor-shape-v1.xml)
  set(has_cursor_shape 1)
  wayland_protocol(cursor-shape-v1 staging/cursor-shape/cursor-shape-v1.xml)
  wayland_protocol(tablet-unstable-v2 unstable/tablet/tablet-unstable-v2.xml)  # cursor-shape names its tools
endif()
set(has_toplevel_icon 0)
if(EXISTS ${WAYLAND_PROTOCOLS_DIR}/staging/xdg-toplevel-icon/xdg-toplevel-icon-v1.xml)
  set(has_toplevel_icon 1)
  wayland_protocol(xdg-toplevel-icon-v1 staging/xdg-toplevel-icon/xdg-toplevel-icon-v1.xml)
endif()

# The protocols' code, for the backend and the benchmark's bare client.
add_library(wayland_protocols STATIC ${protocol_sources})
target_include_directories(wayland_protocols SYSTEM PUBLIC ${protocol_dir})
target_link_libraries(wayland_protocols PUBLIC PkgConfig::WAYLAND_LIBS)

# The store, without Wayland, for its tests too.
add_library(wayland_pixel_store STATIC ${CMAKE_CURRENT_SOURCE_DIR}/wayland/pixel_store.cpp)
target_link_libraries(wayland_pixel_store PUBLIC base)

set(wayland_dir ${CMAKE_CURRENT_SOURCE_DIR}/wayland)
set(wayland_sources ${wayland_dir}/wayland_backend.cpp ${wayland_dir}/connection.cpp ${wayland_dir}/seat.cpp
    ${wayland_dir}/toplevel.cpp ${wayland_dir}/frames.cpp ${wayland_dir}/decor_library.cpp ${wayland_dir}/shm_buffers.cpp
    ${wayland_dir}/peers.cpp)
backend_module(platform_wayland wayland ${wayland_sources})
# Listeners leave empty the events of versions newer than the ones bound,
# which the compositor never sends.
set_source_files_properties(${wayland_sources} PROPERTIES COMPILE_OPTIONS -Wno-missing-field-initializers)
target_compile_definitions(platform_wayland PRIVATE
  WAYLAND_HAS_CURSOR_SHAPE=${has_cursor_shape} WAYLAND_HAS_TOPLEVEL_ICON=${has_toplevel_icon})
target_include_directories(platform_wayland SYSTEM PRIVATE ${LIBDECOR_INCLUDE_DIRS})
target_link_libraries(platform_wayland PRIVATE platform_posix platform_linux_options wayland_pixel_store
                      wayland_protocols ${CMAKE_DL_LIBS})
