# What makes a package the same from the same sources, for the Debian package and the Windows and
# DOS zips: one time for every file, the changelog's latest entry or the builder's
# SOURCE_DATE_EPOCH (read by cpack through package_time.cmake; strip stamps an exe with it too).
# The zips add CPACK_POST_BUILD_SCRIPTS zip_owner.cmake, for user and group 0 on every entry.
# Included before include(CPack).
include(${CMAKE_CURRENT_LIST_DIR}/release_time.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package_time.cmake.in
               ${CMAKE_BINARY_DIR}/packaging/package_time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/package_time.cmake)
