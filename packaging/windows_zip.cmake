# The zip for Windows that cpack -G ZIP makes in the build folder: tolv_up-1.0-win64.zip with
# tolv_up.exe, the README, and the manual page as plain text with CR LF line ends (tolv_up.txt).
find_program(TOLV_GROFF groff REQUIRED)
set(TOLV_MAN_TXT ${CMAKE_CURRENT_BINARY_DIR}/tolv_up.txt)
add_custom_command(OUTPUT ${TOLV_MAN_TXT}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${TOLV_GROFF} -DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/man/tolv_up.1
          -DOUT=${TOLV_MAN_TXT} -P ${CMAKE_CURRENT_LIST_DIR}/plain_manual.cmake
  DEPENDS man/tolv_up.1 ${CMAKE_CURRENT_LIST_DIR}/plain_manual.cmake
  COMMENT "Rendering the manual page as plain text")
add_custom_target(tolv_man ALL DEPENDS ${TOLV_MAN_TXT})
install(TARGETS tolv_up RUNTIME DESTINATION .)
install(FILES README.md ${TOLV_MAN_TXT} DESTINATION .)

set(CPACK_PACKAGE_NAME tolv_up)
set(CPACK_PACKAGE_VENDOR "TOLVANE")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tolv_up-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
