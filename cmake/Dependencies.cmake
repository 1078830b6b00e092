# Every external library the kit uses, found in one place. The Debian packages that
# provide them are listed in scripts/debian-packages.txt.
find_package(Threads REQUIRED)
if(EMSCRIPTEN)
  # The web edition needs no library of the system, only threads as on Linux: the program's
  # loop and its clock thread run in workers, main() too. Emscripten's threads are its -pthread
  # switch on every object and on the link (its C library links without, as stubs), and every
  # compiled target of the kit links the threads, directly or through the PC model.
  set_property(TARGET Threads::Threads APPEND PROPERTY INTERFACE_COMPILE_OPTIONS -pthread)
  set_property(TARGET Threads::Threads APPEND PROPERTY INTERFACE_LINK_OPTIONS -pthread)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# ALSA, which SDL loads below it: only to route its error messages away from the terminal.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
# A PulseAudio server (PipeWire's pulse service too) is played to directly: SDL's backend wakes
# several times as often for the same sound.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# The left Shift key for hotclip: the kernel's input devices, and X11 where none is readable.
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libevdev)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# Under X11 the key is followed through XInput2's raw key events.
pkg_check_modules(XI REQUIRED IMPORTED_TARGET xi)
# hotclip's built-in clip is assembled from rawtodb's DB lines.
find_program(NASM_EXECUTABLE nasm REQUIRED)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
if(KIT_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KIT_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# kit_add_test(NAME name [SERIAL] SOURCES ... LIBS ...): one GoogleTest executable, its tests
# registered with CTest one by one.
function(kit_add_test)
  cmake_parse_arguments(T "SERIAL" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main kit_warnings)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  # SERIAL: tests that keep wall time run alone, so that the other tests' load does not make
  # them miss their moments.
  set(run_serial FALSE)
  if(T_SERIAL)
    set(run_serial TRUE)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES RUN_SERIAL ${run_serial})
endfunction()

# Installing: the manual pages are shipped compressed. Testing: they are checked with both
# roff formatters, and the installed tree's programs are inspected and run.
find_program(GZIP_PROGRAM gzip REQUIRED)
if(KIT_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(GROFF_PROGRAM groff REQUIRED)
  find_program(MANDOC_PROGRAM mandoc REQUIRED)
endif()
