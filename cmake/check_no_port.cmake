# Owns the test that a build for a system with no port stops at configure time and says what is
# missing, rather than failing later in a Linux header: run as a test (cmake
# -DTOLV_SOURCE_DIR=<tree> -DTOLV_SCRATCH=<folder> -P check_no_port.cmake), it configures the tree
# for FreeBSD, another POSIX system, in a scratch folder.
if(NOT TOLV_SOURCE_DIR OR NOT TOLV_SCRATCH)
  message(FATAL_ERROR "TOLV_SOURCE_DIR and TOLV_SCRATCH must be set")
endif()
file(REMOVE_RECURSE ${TOLV_SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${TOLV_SOURCE_DIR} -B ${TOLV_SCRATCH}
                        -DCMAKE_SYSTEM_NAME=FreeBSD -DBUILD_TESTING=OFF
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${TOLV_SCRATCH})
string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "a configure for FreeBSD went through:\n${out}")
endif()
foreach(needed "has no port to FreeBSD" "<linux/kd.h>" "app/pick_device_<system>.cpp")
  string(FIND "${said}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure for FreeBSD failed without saying \"${needed}\":\n${err}")
  endif()
endforeach()
message(STATUS "a configure for FreeBSD stops and says what is missing")
