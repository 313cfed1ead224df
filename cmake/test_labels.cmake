# Owns the CTest labels of the tests that GoogleTest programs hold, so that a part of the suite can
# be run alone (ctest -L unit): unit (no terminal, console or wine needed), e2e (the built program
# run where a user runs it), tmux, vcs (a real virtual console) and wine.

# Labels every test of `target` (found by gtest_discover_tests, called before) with the labels
# given; WHERE <regex> <label>... adds labels to the tests whose names match. On Windows every test
# runs under wine, so each also gets the label wine. The labels are set once the tests are known,
# from the list that the discovery leaves in <target>_TESTS: its PROPERTIES option splits a label
# list into separate properties. In a cross build whose tests run under qemu-user, the same script
# gives the tests that the emulator cannot carry out their reason to skip with
# (cmake/emulated_tests.cmake).
function(tolv_gtest_labels target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WHERE")
  set(labels ${arg_UNPARSED_ARGUMENTS})
  if(WIN32)
    list(APPEND labels wine)
  endif()
  set(where_labels ${arg_WHERE})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  set(text "if(DEFINED ${target}_TESTS)\n")
  string(APPEND text "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n")
  if(where_labels)
    list(POP_FRONT where_labels regex)
    list(APPEND where_labels ${labels})
    string(APPEND text "  set(matching \${${target}_TESTS})\n"
                       "  list(FILTER matching INCLUDE REGEX [==[${regex}]==])\n"
                       "  if(matching)\n"
                       "    set_tests_properties(\${matching} PROPERTIES LABELS \"${where_labels}\")\n"
                       "  endif()\n")
  endif()
  if(TOLV_EMULATED_TESTS)
    tolv_emulator_skip_script(${target} skips)
    string(APPEND text "${skips}")
  endif()
  string(APPEND text "endif()\n")
  file(WRITE ${script} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# The same for tests added one by one with add_test.
function(tolv_test_labels test)
  set(labels ${ARGN})
  if(WIN32)
    list(APPEND labels wine)
  endif()
  set_tests_properties(${test} PROPERTIES LABELS "${labels}")
endfunction()
