# The tests that drive the real programs: in X servers, under Wine, in the
# browser.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(gui_tests gui/gui_test.cpp)
# The core for its icon reader: what the window must carry.
target_link_libraries(gui_tests PRIVATE x_session platform_core GTest::gtest_main)
# GCC asks for every member in designated initialisers, defaults or not.
target_compile_options(gui_tests PRIVATE -Wno-missing-field-initializers)
target_compile_definitions(gui_tests PRIVATE
  PARABOLA_LINUX_BUILD="$<TARGET_FILE_DIR:parabola>"
  PARABOLA_WINDOWS_BUILD="${PARABOLA_WINDOWS_BUILD}"
  PARABOLA_WINDOW_ICON="${PARABOLA_WINDOW_ICON}")
# Preloaded, it tells whether the session-end handlers are in place before
# any initialiser of the program's runs.
add_library(session-end-probe MODULE linux/session_end_probe.cpp)
target_compile_definitions(gui_tests PRIVATE PARABOLA_SESSION_END_PROBE="$<TARGET_FILE:session-end-probe>")
# Preloaded, it holds the program's writes to a socket at the harness's word.
add_library(write-hold MODULE linux/write_hold.cpp)
target_link_libraries(write-hold PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(gui_tests PRIVATE PARABOLA_WRITE_HOLD="$<TARGET_FILE:write-hold>")
add_dependencies(gui_tests parabola failing-handler session-end-probe write-hold ${variants})

# The program's own Wayland window under headless compositors, and the X11
# program under their XWayland.
find_program(NODE node REQUIRED)
foreach(tool sway swaymsg grim wtype setpriv Xwayland)
  find_program(${tool}_program ${tool} REQUIRED)
endforeach()
# Buffers that cannot be had: memfd_create failing from two seconds on.
add_library(memfd-fails MODULE wayland/memfd_fails.cpp)
target_link_libraries(memfd-fails PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME Wayland.Sway COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland/sway_test.sh $<TARGET_FILE:stillparabola>
         $<TARGET_FILE:parabola-frames> $<TARGET_FILE:failing-handler> $<TARGET_FILE:stepparabola>
         $<TARGET_FILE:parabola> $<TARGET_FILE:memfd-fails>)
set_tests_properties(Wayland.Sway PROPERTIES LABELS gui TIMEOUT 600)
# Session and accessibility buses that misbehave (silent, stalling the
# bridge, a reply to serial 0, a flood): the window ticks on, says what went
# wrong once, and SIGTERM ends it with 0.
add_test(NAME Linux.HostileBus COMMAND ${PROJECT_SOURCE_DIR}/fuzz/hostile_bus.py $<TARGET_FILE:parabola>
         $<TARGET_FILE:x-screenshot>)
set_tests_properties(Linux.HostileBus PROPERTIES LABELS gui TIMEOUT 300)
# Each Linux backend loaded only where its window system is spoken; one
# that cannot be loaded.
add_test(NAME Linux.Backends COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/linux/backends_test.sh $<TARGET_FILE:parabola>
         $<TARGET_FILE:memfd-fails>)
set_tests_properties(Linux.Backends PROPERTIES LABELS gui TIMEOUT 180)
# What a screen reader finds on the AT-SPI bus, on X11 and on Wayland, and
# that nothing is loaded or said where nobody listens.
foreach(tool dbus-run-session dbus-daemon xdotool xmessage openbox)
  find_program(${tool}_program ${tool} REQUIRED)
endforeach()
add_test(NAME Linux.ScreenReader COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/accessibility/screen_reader_test.sh
         $<TARGET_FILE:stillparabola> $<TARGET_FILE:parabola-frames> $<TARGET_FILE:failing-handler>
         $<TARGET_FILE:x-screenshot>)
set_tests_properties(Linux.ScreenReader PROPERTIES LABELS gui TIMEOUT 600)
# Under a stacking window manager (Debian 12 has none): maximised from the
# first buffer, minimised, the close box.
find_program(labwc_program labwc)
find_program(wlrctl_program wlrctl)
if(labwc_program AND wlrctl_program)
  add_test(NAME Wayland.Labwc COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland/labwc_test.sh $<TARGET_FILE:stillparabola>
           $<TARGET_FILE:parabola-frames>)
  set_tests_properties(Wayland.Labwc PROPERTIES LABELS gui TIMEOUT 120)
else()
  message(STATUS "No labwc and wlrctl: Wayland.Labwc left out")
endif()
# weston: no server-side decorations (libdecor's frame), no seat; and the
# X11 program under its XWayland, -maximized at every start.
foreach(tool weston xprop xwininfo)
  find_program(${tool}_program ${tool} REQUIRED)
endforeach()
add_test(NAME Wayland.Weston COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland/weston_test.sh $<TARGET_FILE:stillparabola>)
set_tests_properties(Wayland.Weston PROPERTIES LABELS gui TIMEOUT 120 RUN_SERIAL TRUE)
add_test(NAME XWayland.MaximizedStart COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland/xwayland_maximized.sh
         $<TARGET_FILE:stillparabola>)
set_tests_properties(XWayland.MaximizedStart PROPERTIES LABELS gui TIMEOUT 300 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
# Under the desktops laptops run (Debian 13, where the test command installs
# them): GNOME Shell headless, with either of libdecor's frame plugins, and
# KWin nested in a virtual X server.
# (Not in the sanitizers' build: GTK, GLib and KWin's Qt are not built with
# them, and their one-time allocations at exit are reported as leaks.)
find_program(gnome_shell_program gnome-shell)
if(gnome_shell_program AND NOT PARABOLA_SANITIZE)
  add_test(NAME Desktop.GnomeShell COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/desktops/gnome_test.sh
           $<TARGET_FILE:parabola-frames> $<TARGET_FILE:stepparabola> $<TARGET_FILE:parabola>)
  set_tests_properties(Desktop.GnomeShell PROPERTIES LABELS gui TIMEOUT 900 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
else()
  message(STATUS "No GNOME Shell: Desktop.GnomeShell left out")
endif()
find_program(kwin_program kwin_wayland)
if(kwin_program AND NOT PARABOLA_SANITIZE)
  add_test(NAME Desktop.KWin COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/desktops/kwin_test.sh
           $<TARGET_FILE:parabola-frames> $<TARGET_FILE:stepparabola>)
  set_tests_properties(Desktop.KWin PROPERTIES LABELS gui TIMEOUT 600 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
else()
  message(STATUS "No KWin: Desktop.KWin left out")
endif()
# Each system's form colour is read once, before the other window tests.
set(gui_cache ${CMAKE_CURRENT_BINARY_DIR}/gui-cache)
add_test(NAME FormColour.Read COMMAND gui_tests --gtest_filter=FormColour.Read)
set_tests_properties(FormColour.Read PROPERTIES FIXTURES_SETUP form_colours RESOURCE_LOCK wine
                     ENVIRONMENT PARABOLA_GUI_CACHE=${gui_cache} LABELS gui TIMEOUT 300)
set(gui_properties FIXTURES_REQUIRED form_colours ENVIRONMENT PARABOLA_GUI_CACHE=${gui_cache} TIMEOUT 300)
# Tests of the Windows build share one Wine prefix: one at a time.
gtest_discover_tests(gui_tests TEST_FILTER "-*/Wine:WineDemo.*:FormColour.*" PROPERTIES LABELS gui ${gui_properties})
if(PARABOLA_WINDOWS_BUILD)
  # Where the release has no Wine they say so, and are counted as skipped.
  gtest_discover_tests(gui_tests TEST_FILTER "*/Wine:WineDemo.*" PROPERTIES LABELS wine RESOURCE_LOCK wine
                       SKIP_REGULAR_EXPRESSION "no Wine in this release" ${gui_properties})
endif()

# The page in headless Chromium and Firefox ESR, and in WebKitGTK on a
# virtual X server of its own, against the frame tool's frames.
if(PARABOLA_WEB_BUILD)
  find_program(NODE node REQUIRED)
  foreach(browser chromium firefox webkit)
    add_test(NAME WebPage/${browser} COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/web_test.mjs
             ${PARABOLA_WEB_BUILD}/site ${PARABOLA_WEB_BUILD}/variants $<TARGET_FILE:parabola-frames>)
    # Debian's Node.js modules (the server's serve-static) for any Node.js.
    set_tests_properties(WebPage/${browser} PROPERTIES LABELS web TIMEOUT 900
                         ENVIRONMENT "NODE_PATH=/usr/share/nodejs;PARABOLA_BROWSER=${browser}")
  endforeach()
endif()
