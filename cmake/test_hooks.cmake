# The tests every build registers besides its own, and what ctest does around every run: one
# place for the Linux, Windows and DOS builds.

# The shared folders stay free of platform headers: a test of its own, so every preset checks it,
# with or without GoogleTest.
function(tolv_shared_include_test)
  add_test(NAME shared_folders_include_no_platform_header
           COMMAND ${CMAKE_COMMAND} -DTOLV_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_shared_includes.cmake)
  set_tests_properties(shared_folders_include_no_platform_header PROPERTIES LABELS unit)
endfunction()

# After every run of the tests, ctest prints the tests that did not run with their reasons (from
# the JUnit file that the test presets write), and `tests_off`, when not empty, says why the tests
# are off (cmake/test_summary.cmake).
function(tolv_test_summary tests_off)
  set(tolv_junit ${PROJECT_BINARY_DIR}/Testing/Temporary/junit.xml)
  set(tolv_tests_off "${tests_off}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CTestCustom.cmake CONTENT [==[
set(CTEST_CUSTOM_PRE_TEST [["${CMAKE_COMMAND}" -E rm -f "${tolv_junit}"]])
set(CTEST_CUSTOM_POST_TEST [["${CMAKE_COMMAND}" "-DJUNIT=${tolv_junit}" "-DTESTS_OFF=${tolv_tests_off}" -P "${PROJECT_SOURCE_DIR}/cmake/test_summary.cmake"]])
]==])
endfunction()
