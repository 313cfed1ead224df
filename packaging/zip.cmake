# What the Windows and the DOS zip share: their texts with CR LF line ends, and cpack's settings
# for a zip tolv_up-VERSION-SYSTEM.zip with its files at the top, the same from the same sources.
# Included by windows_zip.cmake and dos_zip.cmake.

# Writes OUT from the texts after COMMENT (joined with an empty line between them) with CR LF line
# ends, at build time.
function(tolv_crlf_text out comment)
  set(crlf ${PROJECT_SOURCE_DIR}/packaging/crlf_text.cmake)
  list(JOIN ARGN "$<SEMICOLON>" texts)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DIN=${texts}" -DOUT=${out} -P ${crlf}
    DEPENDS ${ARGN} ${crlf}
    COMMENT "${comment}" VERBATIM)
endfunction()

# cpack -G ZIP's settings, after the zip's install() rules; a macro, since cpack reads them from
# the scope that includes CPack.
macro(tolv_zip system)
  set(CPACK_PACKAGE_NAME tolv_up)
  set(CPACK_PACKAGE_VENDOR "TOLVANE")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME tolv_up-${PROJECT_VERSION}-${system})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_GENERATOR ZIP)
  # One time for every file, user and group 0 for every entry.
  include(${PROJECT_SOURCE_DIR}/packaging/package_rules.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/zip_owner.cmake)
  include(CPack)
endmacro()
