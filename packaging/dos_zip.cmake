# The zip for DOS that cpack -G ZIP makes in the DOS build folder: tolv_up-1.0-dos.zip with
# TOLV_UP.EXE, README.TXT (how to run it under DOS and in DOSBox, the keys, the exit codes),
# LICENSE.TXT and FILE_ID.DIZ (the few lines that BBSes and download sites show for an archive:
# the name, the version, what it does; at most 10 lines of 45 characters), the texts with CR LF
# line ends and 8.3 names, at the top of the zip.
include(${PROJECT_SOURCE_DIR}/packaging/zip.cmake)
set(TOLV_DOS_README ${CMAKE_BINARY_DIR}/README.TXT)
set(TOLV_DOS_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.TXT)
set(TOLV_DOS_FILE_ID ${CMAKE_BINARY_DIR}/FILE_ID.DIZ)
# The readme and the description name the version; written out with it, then given CR LF line
# ends.
set(TOLV_DOS_README_VERSIONED ${CMAKE_BINARY_DIR}/packaging/dos_readme.txt)
set(TOLV_DOS_FILE_ID_VERSIONED ${CMAKE_BINARY_DIR}/packaging/dos_file_id.diz)
configure_file(${PROJECT_SOURCE_DIR}/packaging/dos_readme.txt ${TOLV_DOS_README_VERSIONED} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/dos_file_id.diz ${TOLV_DOS_FILE_ID_VERSIONED} @ONLY)
tolv_crlf_text(${TOLV_DOS_README} "Writing README.TXT for DOS" ${TOLV_DOS_README_VERSIONED})
tolv_crlf_text(${TOLV_DOS_LICENSE} "Writing LICENSE.TXT for DOS" ${PROJECT_SOURCE_DIR}/LICENSE)
tolv_crlf_text(${TOLV_DOS_FILE_ID} "Writing FILE_ID.DIZ for DOS" ${TOLV_DOS_FILE_ID_VERSIONED})
add_custom_target(tolv_dos_texts ALL DEPENDS ${TOLV_DOS_README} ${TOLV_DOS_LICENSE}
                                             ${TOLV_DOS_FILE_ID})
install(FILES ${CMAKE_BINARY_DIR}/TOLV_UP.EXE ${TOLV_DOS_README} ${TOLV_DOS_LICENSE}
              ${TOLV_DOS_FILE_ID} DESTINATION .)
tolv_zip(dos)
