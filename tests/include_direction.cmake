# SPDX-License-Identifier: MIT
# The includes point one way, checked in the source tree SOURCE: the public
# headers (library/include/tarnix) include only one another and the
# standard library; the engine and the host layer include no public header
# and nothing of the library's.
function(check_includes files allowed what)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
      if(NOT header MATCHES "${allowed}")
        file(RELATIVE_PATH name ${SOURCE} ${file})
        message(SEND_ERROR "${name} includes ${header}: ${what}")
      endif()
    endforeach()
  endforeach()
endfunction()

file(GLOB public ${SOURCE}/library/include/tarnix/*)
# The standard library's headers have no folder and no extension.
check_includes("${public}" "^(tarnix/[a-z_]+\\.hp?p?|[a-z_]+)$"
               "a public header includes only public headers and the standard library")
file(GLOB_RECURSE lower ${SOURCE}/engine/* ${SOURCE}/host/*)
check_includes("${lower}" "^(engine|host|sys)/|^[a-z_]+(\\.h)?$"
               "the engine and the host include neither the public headers nor the library's")
