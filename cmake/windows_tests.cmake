# The cross build's tests: GoogleTest built from its sources for Windows (Debian's libgtest-dev
# ships them), and every test program run under wine through a wine prefix of the build's own.
set(TOLV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows tests")
find_program(TOLV_WINE wine)
find_program(TOLV_FLOCK flock)
if(NOT TOLV_WINE OR NOT TOLV_FLOCK)
  message(STATUS "wine (or flock) not found: the Windows tests cannot run, so they are off (the program still builds)")
  return()
endif()
if(NOT EXISTS ${TOLV_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(STATUS "GoogleTest's sources not found in ${TOLV_GOOGLETEST_SOURCE} (TOLV_GOOGLETEST_SOURCE)")
  return()
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${TOLV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest 1.11 and later name their targets so themselves; older sources do not.
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
set(GTest_FOUND TRUE)

set(TOLV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# The prefix is made now, once, so that the tests' discovery at build time finds it ready.
execute_process(COMMAND ${CMAKE_BINARY_DIR}/wine-run RESULT_VARIABLE prefix_failed)
if(prefix_failed)
  message(FATAL_ERROR "wine could not make its prefix in ${TOLV_WINEPREFIX}")
endif()
