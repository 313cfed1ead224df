# Run by cpack once the zip is written (CPACK_POST_BUILD_SCRIPTS): its entries get user and group
# 0 through zip_owner.pl, since this CMake's zip records the builder's own. Perl is part of every
# Debian system; without it the zip is kept as it is, with a warning.
find_program(tolv_perl perl NO_CACHE)
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  if(NOT tolv_perl)
    message(WARNING "No perl: ${zip} records the builder's user and group numbers")
    continue()
  endif()
  execute_process(COMMAND ${tolv_perl} ${CMAKE_CURRENT_LIST_DIR}/zip_owner.pl ${zip}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "zip_owner.pl could not set the owner of the entries of ${zip}")
  endif()
endforeach()
