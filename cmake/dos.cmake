# The DOS build's program, package and tests in DOSBox, in place of the Linux and Windows ones.

# TOLV_UP.EXE: the entry over the run that every system shares (app/program.cpp in
# tolv_devices) and DOS's command line, written out as an .EXE.
add_library(tolv_dos_program INTERFACE)
target_link_libraries(tolv_dos_program INTERFACE tolv_devices tolv_dos_command_line tolv_file_layer)
add_executable(tolv_up app/main_dos.cpp)
target_link_libraries(tolv_up PRIVATE tolv_dos_program)
tolv_dos_exe(tolv_up TOLV_UP.EXE)
# The same program linked with less room than exe.ld's checks ask for, which must fail (and with
# just that room, which must not): built only by the test that tries them.
foreach(room code_4095 data_4095 both_4096)
  string(REPLACE "_" ";" parts ${room})
  list(GET parts 0 where)
  list(GET parts 1 bytes)
  add_executable(tolv_room_${room} EXCLUDE_FROM_ALL app/main_dos.cpp)
  target_link_libraries(tolv_room_${room} PRIVATE tolv_dos_program)
  tolv_dos_link(tolv_room_${room})
  foreach(segment CODE DATA)
    string(TOLOWER ${segment} lower)
    if(where STREQUAL both OR where STREQUAL lower)
      target_link_options(tolv_room_${room} PRIVATE -Wl,--defsym=TOLV_TRY_${segment}_FREE=${bytes})
    endif()
  endforeach()
endforeach()

include(packaging/dos_zip.cmake)
# The frame benchmark (bench/dos_frames turns it on in the build folder it is given).
option(TOLV_BENCH "Build the benchmarks (bench/dos: FRAMES.EXE)" OFF)
if(TOLV_BENCH)
  add_subdirectory(bench/dos)
endif()
include(CTest)
include(cmake/test_labels.cmake)
include(cmake/test_hooks.cmake)
if(BUILD_TESTING)
  # The DOS programs that the tests run beside TOLV_UP.EXE.
  add_subdirectory(tests/dos/launcher)
  add_subdirectory(tests/dos/fault)
  # The tests themselves run on this machine, where DOSBox is: a project of their own, built with
  # this machine's compiler and GoogleTest, their tests part of this build's test run, their
  # compile commands kept as this build keeps its own (for .ci/tidy).
  include(ExternalProject)
  set(TOLV_DOS_TESTS_DIR ${CMAKE_BINARY_DIR}/tests/dos-host)
  ExternalProject_Add(dos_end_to_end
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/dos
    BINARY_DIR ${TOLV_DOS_TESTS_DIR}
    CMAKE_ARGS -DTOLV_DOS_BUILD_DIR=${CMAKE_BINARY_DIR} -DTOLV_SOURCE_DIR=${PROJECT_SOURCE_DIR}
               -DTOLV_WERROR=${TOLV_WERROR} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DCMAKE_EXPORT_COMPILE_COMMANDS=${CMAKE_EXPORT_COMPILE_COMMANDS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS tolv_up tolv_launch tolv_fault)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/dos_end_to_end_tests.cmake
    "if(EXISTS \"${TOLV_DOS_TESTS_DIR}/CTestTestfile.cmake\")\n"
    "  include(\"${TOLV_DOS_TESTS_DIR}/CTestTestfile.cmake\")\n"
    "else()\n"
    "  add_test(dos_end_to_end_NOT_BUILT dos_end_to_end_NOT_BUILT)\n"
    "  set_tests_properties(dos_end_to_end_NOT_BUILT PROPERTIES LABELS \"e2e;dos\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/dos_end_to_end_tests.cmake)
  # The zip, made into a scratch folder: its four files, the texts in CR LF, the description as
  # archive lists show it, the program in it the one built.
  add_test(NAME dos.ZipHoldsTheProgramReadmeAndLicence
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/dos/package_test.sh ${CMAKE_BINARY_DIR})
  tolv_test_labels(dos.ZipHoldsTheProgramReadmeAndLicence e2e dos)
  # A link that leaves less than 4 KiB free in either segment fails, and says which.
  add_test(NAME dos.LinkFailsWithLessThan4KiBFreeInASegment
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                   -P ${PROJECT_SOURCE_DIR}/tests/dos/room_test.cmake)
  tolv_test_labels(dos.LinkFailsWithLessThan4KiBFreeInASegment unit)
  # The shared folders stay free of platform headers, in this build too.
  tolv_shared_include_test()
endif()
# After every run of the tests, ctest prints the tests that did not run with their reasons, as in
# the other builds.
if(BUILD_TESTING)
  tolv_test_summary("")
endif()
