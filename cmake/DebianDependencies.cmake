# Read by cpack (CPACK_PROJECT_CONFIG_FILE, which the build writes with the
# binaries' paths): the Debian package's Depends, the packages of the
# libraries that `depended_binaries` link, and its Recommends, those that
# only `recommended_binaries` link, added to what Install.cmake recommends;
# both as dpkg-shlibdeps puts them (which runs in `shlibdeps_scratch`).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# dpkg-shlibdeps wants a source package's control file where it runs.
set(scratch ${shlibdeps_scratch})
file(MAKE_DIRECTORY ${scratch}/debian)
file(WRITE ${scratch}/debian/control "")
function(shlib_depends result)
  set(arguments "")
  foreach(binary IN LISTS ARGN)
    list(APPEND arguments -e${binary})
  endforeach()
  # (It warns that the binaries are not where a source package installs
  # them, which they need not be.)
  execute_process(COMMAND dpkg-shlibdeps -O ${arguments} WORKING_DIRECTORY ${scratch}
                  OUTPUT_VARIABLE output ERROR_VARIABLE warnings RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT output MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies for ${ARGN}: ${output} ${warnings}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" output "${output}")
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

shlib_depends(depends ${depended_binaries})
shlib_depends(wanted ${recommended_binaries})
# What Depends has already is not recommended again.
function(package_names result entries)
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^[^ ]+" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()
string(REPLACE ", " ";" depended "${depends}")
string(REPLACE ", " ";" wanted "${wanted}")
package_names(depended_names "${depended}")
set(recommends "")
foreach(entry IN LISTS wanted)
  package_names(name "${entry}")
  list(FIND depended_names "${name}" at)  # (cpack reads this without the project's policies)
  if(at EQUAL -1)
    list(APPEND recommends "${entry}")
  endif()
endforeach()
string(REPLACE ";" ", " recommends "${recommends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
if(recommends)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, ${recommends}")
endif()
