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

# The dialog's run tests (the driver steps and the update run on the scripted dialog host's own
# user-interface thread) have hung under Wine: the application program runs its table and
# language tests there until they are looked into.
set(DOCK_WINE_FILTER_app_tests
  "ChooseLanguageTest.*:ConversionsTest.*:LanguageOfUiLanguageTest.*:MessageTablesTest.*:MonthTablesTest.*:Utf8CheckTest.*:UpdateResultPlan*")

# Runs a whole test program under Wine as one test (one Wine start per program keeps the run
# short); DOCK_WINE_FILTER_<target> names a subset where a whole program cannot run there.
function(dock_wine_test target)
  set(_args)
  if(DEFINED DOCK_WINE_FILTER_${target})
    set(_args "--gtest_filter=${DOCK_WINE_FILTER_${target}}")
  endif()
  # GCC 12 for mingw warns wrongly about std::string copies and std::optional moves that the
  # tests' inlined assertions hold (its -Wrestrict and -Wmaybe-uninitialized false alarms).
  target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
  add_test(NAME ${target} COMMAND ${DOCK_WINE} $<TARGET_FILE:${target}> ${_args})
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${_wine_environment}" TIMEOUT 900)
endfunction()
