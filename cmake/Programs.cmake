# How the programs are put together, on every system.

# The icon files the build renders from the figure (resources/CMakeLists.txt).
set(PARABOLA_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(PARABOLA_ICON ${PARABOLA_ICON_DIR}/parabola.ico)          # every size a Windows desktop shows
set(PARABOLA_WINDOW_ICON ${PARABOLA_ICON_DIR}/window.ico)     # the sizes a window carries on X11

# What every program on the component layer gets: the system's backend; on
# Windows a GUI program in one .exe that needs no DLL beside the system's; in
# the browser a static site of its own (the page, the script, the
# WebAssembly and the icon): the demo's is site/, the tests' variants go to
# variants/NAME/.
function(parabola_program target)
  target_link_libraries(${target} PRIVATE platform)
  if(WIN32)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    # Stripped but in debug builds: the static runtime's debugging
    # information would be most of the file.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ $<$<NOT:$<CONFIG:Debug>>:-s>)
  elseif(EMSCRIPTEN)
    if(target STREQUAL "parabola")
      set(site ${PROJECT_BINARY_DIR}/site)
    else()
      set(site ${PROJECT_BINARY_DIR}/variants/${target})
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME parabola SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${site})
    # The page loads the WebAssembly itself, so that it can say what failed.
    set(loader ${PROJECT_SOURCE_DIR}/platform/web/load_program.js)
    target_link_options(${target} PRIVATE -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=0
                        -sINCOMING_MODULE_JS_API=[instantiateWasm] -sEXPORTED_RUNTIME_METHODS=[]
                        --pre-js ${loader})
    # Linked again when the page changes, so that the steps below copy it.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${loader} ${PROJECT_SOURCE_DIR}/resources/web/index.html)
    add_dependencies(${target} icons)
    # The page, its icon, and the precompressed forms a server may send.
    find_program(NODE_EXECUTABLE node REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/resources/web/index.html ${site}/
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PARABOLA_WINDOW_ICON} ${site}/parabola.ico
      COMMAND ${NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/web-serve/precompress.mjs
              ${site}/index.html ${site}/parabola.js ${site}/parabola.wasm ${site}/parabola.ico)
  endif()
endfunction()

# The program with the form layout `layout` and the icon linked in (on
# Windows, the manifest too). The tests build variants with other layouts.
function(add_parabola_executable target layout)
  if(WIN32)
    # The icon, the layout, the manifest, and the version as Windows shows it
    # in the file's properties.
    set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    set(VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(FILE_NAME "${target}.exe")
    set(LAYOUT "${layout}")
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/parabola.rc.in ${resources} @ONLY)
    set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS "${layout};${PARABOLA_ICON}")
  else()
    # The page links its icon instead (parabola_program).
    set(embedded "TFORM1=${layout}")
    set(depends ${layout})
    if(NOT EMSCRIPTEN)
      list(APPEND embedded "MAINICON=${PARABOLA_WINDOW_ICON}")
      list(APPEND depends ${PARABOLA_WINDOW_ICON})
    endif()
    set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
    list(JOIN embedded "|" embedded)
    add_custom_command(OUTPUT ${resources}
      COMMAND ${CMAKE_COMMAND} -DOUTPUT=${resources} "-DRESOURCES=${embedded}"
              -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
      DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
      COMMENT "Embedding the resources of ${target}" VERBATIM)
  endif()
  add_executable(${target} ${PROJECT_SOURCE_DIR}/shell/main.cpp ${resources})
  target_link_libraries(${target} PRIVATE main_form version)
  add_dependencies(${target} icons)
  parabola_program(${target})
endfunction()

# A variant of the designed layout, written to the build folder, in which
# `from` (which must be there) becomes `to`; its path goes into `out_var`.
function(parabola_layout_variant out_var name from to)
  set(designed ${PROJECT_SOURCE_DIR}/resources/TFORM1.form)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${designed})
  file(READ ${designed} layout)
  string(FIND "${layout}" "${from}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "The layout variant ${name} changes '${from}', which ${designed} lacks")
  endif()
  string(REPLACE "${from}" "${to}" variant "${layout}")
  set(path ${CMAKE_CURRENT_BINARY_DIR}/${name}.form)
  file(WRITE ${path} "${variant}")
  set(${out_var} ${path} PARENT_SCOPE)
endfunction()
