# The zip for Windows that cpack -G ZIP makes in the build folder: tolv_up-VERSION-win64.zip with
# tolv_up.exe, README.txt (how to use it on Windows) and LICENSE.txt (the licence, then the notices
# of the runtime libraries linked into the exe), the texts with CR LF line ends. The files lie at
# the top of the zip: Windows' "Extract All" puts them in a folder named after the zip.
include(${CMAKE_CURRENT_LIST_DIR}/zip.cmake)
set(TOLV_README_TXT ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
set(TOLV_LICENSE_TXT ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
# The readme names the version; written out with it, then given CR LF line ends.
set(TOLV_README_VERSIONED ${CMAKE_CURRENT_BINARY_DIR}/packaging/windows_readme.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_readme.txt ${TOLV_README_VERSIONED} @ONLY)
tolv_crlf_text(${TOLV_README_TXT} "Writing README.txt for Windows" ${TOLV_README_VERSIONED})
tolv_crlf_text(${TOLV_LICENSE_TXT} "Writing LICENSE.txt for Windows" ${PROJECT_SOURCE_DIR}/LICENSE
               ${CMAKE_CURRENT_LIST_DIR}/windows_notices.txt)
add_custom_target(tolv_windows_texts ALL DEPENDS ${TOLV_README_TXT} ${TOLV_LICENSE_TXT})
install(TARGETS tolv_up RUNTIME DESTINATION .)
install(FILES ${TOLV_README_TXT} ${TOLV_LICENSE_TXT} DESTINATION .)
# The exe goes in stripped.
set(CPACK_STRIP_FILES ON)
tolv_zip(win64)
