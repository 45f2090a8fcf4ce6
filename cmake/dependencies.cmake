# SPDX-License-Identifier: MIT
# The Debian packages that the optional parts need, looked for all at once
# before any part is configured: a missing one is named with the package to
# install and the option that leaves its part out, and every missing
# package of one configure is named together in one message.
set(TARNIX_MISSING "")

# Notes that PART (built because OPTION is on) lacks what PACKAGES bring.
function(tarnix_missing option part packages)
  set(TARNIX_MISSING "${TARNIX_MISSING}\n  ${part}: apt-get install ${packages}   (or -D${option}=OFF)"
      PARENT_SCOPE)
endfunction()

if(TARNIX_DEMO)
  set(CURSES_NEED_WIDE TRUE)
  set(CURSES_NEED_NCURSES TRUE)
  find_package(Curses QUIET)
  if(NOT CURSES_FOUND)
    tarnix_missing(TARNIX_DEMO "DEMOTNX needs ncursesw" libncurses-dev)
  endif()
endif()

if(TARNIX_TOOL)
  find_package(CLI11 CONFIG QUIET)
  if(NOT CLI11_FOUND)
    tarnix_missing(TARNIX_TOOL "the tnx tool needs CLI11" libcli11-dev)
  endif()
  find_package(nlohmann_json CONFIG QUIET)
  if(NOT nlohmann_json_FOUND)
    tarnix_missing(TARNIX_TOOL "the tnx tool needs nlohmann-json" nlohmann-json3-dev)
  endif()
  find_program(TARNIX_HELP2MAN help2man)
  if(NOT TARNIX_HELP2MAN)
    message(STATUS "TARNIX: the tool's man page is left out: apt-get install help2man")
  endif()
endif()

if(TARNIX_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    tarnix_missing(TARNIX_TESTS "the tests need GoogleTest and GoogleMock" "libgtest-dev libgmock-dev")
  elseif(NOT TARGET GTest::gmock)
    tarnix_missing(TARNIX_TESTS "the tests need GoogleMock" libgmock-dev)
  endif()
  # Programs that some tests run, and skip without.
  if(TARNIX_DEMO)
    find_program(TARNIX_TMUX tmux)
    if(NOT TARNIX_TMUX)
      message(STATUS "TARNIX: DEMOTNX's terminal tests will be skipped: apt-get install tmux")
    endif()
  endif()
  if(TARNIX_TOOL)
    find_program(TARNIX_MDB_LOAD mdb_load)
    find_program(TARNIX_DB_LOAD db_load)
    if(NOT TARNIX_MDB_LOAD OR NOT TARNIX_DB_LOAD)
      message(STATUS "TARNIX: the tool's tests load its dumps only into the stores installed: "
                     "apt-get install lmdb-utils db-util")
    endif()
  endif()
endif()

if(TARNIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    tarnix_missing(TARNIX_FUZZ "the fuzz targets need Clang (-DCMAKE_CXX_COMPILER=clang++) and libFuzzer"
                   "clang libclang-rt-14-dev")
  else()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
    check_cxx_source_compiles([[
      #include <cstddef>
      #include <cstdint>
      extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
    ]] TARNIX_HAVE_LIBFUZZER)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT TARNIX_HAVE_LIBFUZZER)
      tarnix_missing(TARNIX_FUZZ "the fuzz targets need libFuzzer" libclang-rt-14-dev)
    endif()
  endif()
endif()

if(TARNIX_MISSING)
  message(FATAL_ERROR "TARNIX: packages are missing for the parts of this build:${TARNIX_MISSING}\n"
                      "Install them, or leave those parts out with the options named.")
endif()
