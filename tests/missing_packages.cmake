# SPDX-License-Identifier: MIT
# Configures the source tree SOURCE in WORK (with GENERATOR and COMPILER) as
# a machine without the optional parts' packages would: CLI11, nlohmann-json,
# GoogleTest and ncursesw hidden. The configure must fail with one message
# that names every package to install and the option that leaves out each
# part, and succeed once those parts are off.
set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON
           -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON)

function(configure result output)
  file(REMOVE_RECURSE ${WORK})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${COMPILER} -DTARNIX_EXAMPLES=OFF -DTARNIX_BENCH=OFF
                          -DTARNIX_INSTALL=OFF ${hidden} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

configure(status output -DTARNIX_TESTS=ON -DTARNIX_DEMO=ON -DTARNIX_TOOL=ON)
if(status EQUAL 0)
  message(FATAL_ERROR "the configure without the packages succeeded:\n${output}")
endif()
foreach(wanted
    "DEMOTNX needs ncursesw: apt-get install libncurses-dev   (or -DTARNIX_DEMO=OFF)"
    "the tnx tool needs CLI11: apt-get install libcli11-dev   (or -DTARNIX_TOOL=OFF)"
    "the tnx tool needs nlohmann-json: apt-get install nlohmann-json3-dev   (or -DTARNIX_TOOL=OFF)"
    "the tests need GoogleTest and GoogleMock: apt-get install libgtest-dev libgmock-dev   (or -DTARNIX_TESTS=OFF)")
  string(FIND "${output}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure does not say \"${wanted}\":\n${output}")
  endif()
endforeach()
# One message, and none of CMake's own for a package not found.
string(REGEX MATCHALL "CMake Error" errors "${output}")
list(LENGTH errors count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the configure gave ${count} errors, not one:\n${output}")
endif()

configure(status output -DTARNIX_TESTS=OFF -DTARNIX_DEMO=OFF -DTARNIX_TOOL=OFF)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the configure with those parts off failed:\n${output}")
endif()
file(REMOVE_RECURSE ${WORK})
