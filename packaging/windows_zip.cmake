# The zip for Windows that cpack -G ZIP makes in the build folder: tolv_up-VERSION-win64.zip with
# tolv_up.exe, README.txt (how to use it on Windows) and LICENSE.txt (the licence, then the notices
# of the runtime libraries linked into the exe), the texts with CR LF line ends. The files lie at
# the top of the zip: Windows' "Extract All" puts them in a folder named after the zip.
set(TOLV_README_TXT ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
set(TOLV_LICENSE_TXT ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
set(TOLV_CRLF ${CMAKE_CURRENT_LIST_DIR}/crlf_text.cmake)
# The readme names the version; written out with it, then given CR LF line ends.
set(TOLV_README_VERSIONED ${CMAKE_CURRENT_BINARY_DIR}/packaging/windows_readme.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_readme.txt ${TOLV_README_VERSIONED} @ONLY)
add_custom_command(OUTPUT ${TOLV_README_TXT}
  COMMAND ${CMAKE_COMMAND} -DIN=${TOLV_README_VERSIONED} -DOUT=${TOLV_README_TXT} -P ${TOLV_CRLF}
  DEPENDS ${TOLV_README_VERSIONED} ${TOLV_CRLF}
  COMMENT "Writing README.txt for Windows" VERBATIM)
add_custom_command(OUTPUT ${TOLV_LICENSE_TXT}
  COMMAND ${CMAKE_COMMAND} "-DIN=${PROJECT_SOURCE_DIR}/LICENSE$<SEMICOLON>${CMAKE_CURRENT_LIST_DIR}/windows_notices.txt"
          -DOUT=${TOLV_LICENSE_TXT} -P ${TOLV_CRLF}
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/windows_notices.txt ${TOLV_CRLF}
  COMMENT "Writing LICENSE.txt for Windows" VERBATIM)
add_custom_target(tolv_windows_texts ALL DEPENDS ${TOLV_README_TXT} ${TOLV_LICENSE_TXT})
install(TARGETS tolv_up RUNTIME DESTINATION .)
install(FILES ${TOLV_README_TXT} ${TOLV_LICENSE_TXT} DESTINATION .)

set(CPACK_PACKAGE_NAME tolv_up)
set(CPACK_PACKAGE_VENDOR "TOLVANE")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tolv_up-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
# The same sources give the same zip: one time for every file, user and group 0 for every entry.
include(${CMAKE_CURRENT_LIST_DIR}/package_rules.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/zip_owner.cmake)
include(CPack)
