# The zip for DOS that cpack -G ZIP makes in the DOS build folder: tolv_up-1.0-dos.zip with
# TOLV_UP.EXE, README.TXT (how to run it under DOS and in DOSBox, the keys, the exit codes) and
# LICENSE.TXT, the texts with CR LF line ends and 8.3 names, at the top of the zip.
set(TOLV_DOS_README ${CMAKE_BINARY_DIR}/README.TXT)
set(TOLV_DOS_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.TXT)
set(TOLV_CRLF ${PROJECT_SOURCE_DIR}/packaging/crlf_text.cmake)
# The readme names the version; written out with it, then given CR LF line ends.
set(TOLV_DOS_README_VERSIONED ${CMAKE_BINARY_DIR}/packaging/dos_readme.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/dos_readme.txt ${TOLV_DOS_README_VERSIONED} @ONLY)
add_custom_command(OUTPUT ${TOLV_DOS_README}
  COMMAND ${CMAKE_COMMAND} -DIN=${TOLV_DOS_README_VERSIONED} -DOUT=${TOLV_DOS_README}
          -P ${TOLV_CRLF}
  DEPENDS ${TOLV_DOS_README_VERSIONED} ${TOLV_CRLF}
  COMMENT "Writing README.TXT for DOS" VERBATIM)
add_custom_command(OUTPUT ${TOLV_DOS_LICENSE}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${TOLV_DOS_LICENSE} -P ${TOLV_CRLF}
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${TOLV_CRLF}
  COMMENT "Writing LICENSE.TXT for DOS" VERBATIM)
add_custom_target(tolv_dos_texts ALL DEPENDS ${TOLV_DOS_README} ${TOLV_DOS_LICENSE})
install(FILES ${CMAKE_BINARY_DIR}/TOLV_UP.EXE ${TOLV_DOS_README} ${TOLV_DOS_LICENSE} DESTINATION .)

set(CPACK_PACKAGE_NAME tolv_up)
set(CPACK_PACKAGE_VENDOR "TOLVANE")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tolv_up-${PROJECT_VERSION}-dos)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_GENERATOR ZIP)
# The same sources give the same zip: one time for every file, user and group 0 for every entry.
include(${PROJECT_SOURCE_DIR}/packaging/package_rules.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/zip_owner.cmake)
include(CPack)
