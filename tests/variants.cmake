# The program's variants the window and browser tests run, on every system.

# Variants of the layout: one whose timer is off, so that pictures hold
# still, one with a slow timer, and one the loader must refuse (the headless
# tests try the others).
set(variants stillparabola slowparabola badproperty stepparabola)
parabola_layout_variant(layout stillparabola "    Interval = 100\n" "    Interval = 100\n    Enabled = False\n")
add_parabola_executable(stillparabola ${layout})
parabola_layout_variant(layout slowparabola "    Interval = 100\n" "    Interval = 1000\n")
add_parabola_executable(slowparabola ${layout})
# One whose button steps the animation (its timer off), so that a picture
# tells how many clicks there were.
parabola_layout_variant(layout stepparabola
  "    OnClick = Button1Click\n  end\n  object Timer1: TTimer\n    Interval = 100\n"
  "    OnClick = Timer1Timer\n  end\n  object Timer1: TTimer\n    Interval = 100\n    Enabled = False\n")
add_parabola_executable(stepparabola ${layout})
parabola_layout_variant(layout badproperty "TabOrder = 0" "TabOrdr = 0")
add_parabola_executable(badproperty ${layout})

# A program whose handler fails on every tick.
add_executable(failing-handler gui/failing_handler.cpp)
parabola_program(failing-handler)
if(WIN32)
  # Starts a program with a given show command, as a shortcut would.
  add_executable(start-with-show gui/start_with_show.cpp)
  target_link_options(start-with-show PRIVATE -static -static-libgcc -static-libstdc++)
  # Tells a window its screen's density changed, as moving it to another
  # screen does.
  add_executable(send-dpi-changed gui/send_dpi_changed.cpp)
  target_link_options(send-dpi-changed PRIVATE -static -static-libgcc -static-libstdc++)
  # Measures the cell of a font as Windows (Wine) makes it.
  add_executable(font-cell gui/font_cell.cpp)
  target_link_options(font-cell PRIVATE -static -static-libgcc -static-libstdc++)
endif()
