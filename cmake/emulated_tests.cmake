# Owns how the tests of a Linux cross build (cmake/linux-cross.cmake: the ARM boards) run on this
# machine: every test program through qemu-user (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR,
# wrapped in the build folder's qemu-run), the programs that the end-to-end tests start through
# scripts that run them the same way, and the tests that qemu-user cannot carry out skipped with
# their reason. A native build runs its programs as they are.

# The path that a test starts `target` by: the program itself, or in a cross build a script of
# the build folder that runs it under qemu-user. The emulator is started there through a link of
# the program's own name, so that the process has that name (/proc/<pid>/stat) as the program
# itself would have, for the tests that look for it.
function(tolv_run_path out target)
  if(NOT TOLV_EMULATED_TESTS)
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(folder ${CMAKE_BINARY_DIR}/emulated)
  file(MAKE_DIRECTORY ${folder}/as)
  file(CREATE_LINK ${TOLV_QEMU} ${folder}/as/${target} SYMBOLIC)
  file(GENERATE OUTPUT ${folder}/${target}
       CONTENT "#!/bin/sh\nTOLV_QEMU_AS='${folder}/as/${target}' exec '${CMAKE_BINARY_DIR}/qemu-run' '$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
  set(${out} ${folder}/${target} PARENT_SCOPE)
endfunction()

# The tests that qemu-user cannot carry out, as pairs of a regular expression over the test names
# and the reason, which the test says when skipped.
set(TOLV_EMULATOR_SKIPS
  "^Signals/EndingSignals\\.LeaveTheTerminalAsFound/SIG(SEGV|ABRT|TRAP)( |$)"
  "it writes a line of its own to the terminal when the program dies of a signal that dumps core"
  "^Signals/EndingSignals\\.LeaveTheTerminalAsFound/SIGRTMAX( |$)"
  "the highest real-time signal is one of those it keeps for itself and cannot be sent"
  "^VcsConsole\\.TheAbortToneIsOneToneThatTheKernelEndsSoonAfterItsWait( |$)"
  "the speaker's calls are timed as it makes them on the program's behalf, after a delay of its own"
)

# The text of a ctest script (run once the tests of `target` are known, from <target>_TESTS) that
# gives each test that qemu-user cannot carry out its reason to skip with (cmake/test_labels.cmake
# adds it to the labels' script when TOLV_EMULATED_TESTS is on).
function(tolv_emulator_skip_script target out)
  set(text "")
  set(skips ${TOLV_EMULATOR_SKIPS})
  while(skips)
    list(POP_FRONT skips regex reason)
    string(APPEND text "set(matching \${${target}_TESTS})\n"
                       "list(FILTER matching INCLUDE REGEX [==[${regex}]==])\n"
                       "if(matching)\n"
                       "  set_tests_properties(\${matching} PROPERTIES SKIP_RETURN_CODE 77\n"
                       "    ENVIRONMENT [==[TOLV_EMULATOR_SKIP=${reason}]==])\n"
                       "endif()\n")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(TOLV_EMULATED_TESTS OFF)
if(NOT BUILD_TESTING OR NOT CMAKE_CROSSCOMPILING OR WIN32 OR TOLV_DOS)
  return()
endif()
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "No CMAKE_CROSSCOMPILING_EMULATOR: the tests of this cross build cannot run here")
  return()
endif()
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 tolv_qemu)
find_program(TOLV_QEMU ${tolv_qemu})
if(NOT TOLV_QEMU)
  message(FATAL_ERROR "${tolv_qemu} is missing: the tests of this cross build run under qemu-user "
                      "(apt-get install qemu-user, or configure with -DBUILD_TESTING=OFF)")
endif()
set(TOLV_EMULATED_TESTS ON)
set(TOLV_QEMU_OPTIONS ${CMAKE_CROSSCOMPILING_EMULATOR})
list(POP_FRONT TOLV_QEMU_OPTIONS)
list(JOIN TOLV_QEMU_OPTIONS " " TOLV_QEMU_OPTIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qemu-run.in ${CMAKE_BINARY_DIR}/qemu-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/qemu-run)
