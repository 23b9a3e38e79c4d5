# The Windows build's tests: GoogleTest built for the target from Debian's sources, and every test
# program run through Wine in a prefix of the build's own, made once by the fixture below.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own code (which names its targets GTest::...) is not this project's to keep
# warning-free.
foreach(_target gtest gtest_main gmock gmock_main)
  target_compile_options(${_target} PRIVATE -w)
endforeach()

find_program(DOCK_WINE wine REQUIRED)
find_program(DOCK_WINEBOOT wineboot REQUIRED)
set(DOCK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(_wine_environment "WINEPREFIX=${DOCK_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")

add_test(NAME wine.prefix COMMAND ${DOCK_WINEBOOT} -i)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${_wine_environment}" TIMEOUT 300)
# A test program that crashes must fail at once: Wine's debugger would otherwise show its crash
# dialog on the virtual display and wait there for a click until the test's time-out. Without the
# dialog it writes the backtrace to the test's output and the program ends.
add_test(NAME wine.crashes COMMAND ${DOCK_WINE} reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog
  /t REG_DWORD /d 0 /f)
set_tests_properties(wine.crashes PROPERTIES FIXTURES_SETUP wine DEPENDS wine.prefix
  ENVIRONMENT "${_wine_environment}" TIMEOUT 120)

# Runs a whole test program under Wine as one test (one Wine start per program keeps the run
# short).
function(dock_wine_test target)
  # GCC 12 for mingw warns wrongly about std::string copies and std::optional moves that the
  # tests' inlined assertions hold (its -Wrestrict and -Wmaybe-uninitialized false alarms).
  target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
  add_test(NAME ${target} COMMAND ${DOCK_WINE} $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${_wine_environment}" TIMEOUT 900)
endfunction()
