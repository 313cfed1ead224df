# The room checks of dos/exe.ld: the program linked with 4095 bytes free in its code segment, then
# in its data segment, fails with the check's message for that segment; with 4096 free in both it
# links. Run as cmake -DBUILD=<the DOS build folder> -P room_test.cmake.
cmake_minimum_required(VERSION 3.25)
foreach(try "code_4095;less than 4 KiB left free in the code segment"
            "data_4095;less than 4 KiB left free in the data segment" "both_4096;")
  list(GET try 0 room)
  list(GET try 1 message)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target tolv_room_${room}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(message STREQUAL "")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "with 4096 bytes free in each segment the link failed:\n${output}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "tolv_room_${room} linked, but its room is too small")
  elseif(NOT output MATCHES "${message}")
    message(FATAL_ERROR "tolv_room_${room} failed, but not with \"${message}\":\n${output}")
  endif()
endforeach()
message(STATUS "the links with 4095 bytes free failed with their messages; with 4096 one linked")
