# The Debian package that cpack -G DEB makes in the build folder: its control fields, and the
# copyright file and changelog where Debian looks for them, in the shape lintian accepts.

# Whoever builds the package for distribution puts their own name here:
#   cmake -S . -B build -DTOLV_MAINTAINER="Jane Doe <jane@example.org>"
set(TOLV_MAINTAINER "TOLVANE maintainers <maintainers@tolvane.invalid>" CACHE STRING
    "Maintainer of the Debian package and signer of its changelog, as: Jane Doe <jane@example.org>")
# A malformed field would only show at install time, or in lintian; say so at configure time.
if(NOT TOLV_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "TOLV_MAINTAINER must be a name and an e-mail address, as in "
                      "'Jane Doe <jane@example.org>'; '${TOLV_MAINTAINER}' is not")
endif()

# The changelog of a native package is installed as changelog.gz, compressed at the highest
# level and without a time stamp, so that the package builds the same twice.
set(TOLV_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${TOLV_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${TOLV_CHANGELOG}.gz
  COMMAND gzip -9 -n -c ${TOLV_CHANGELOG} > ${TOLV_CHANGELOG}.gz
  DEPENDS ${TOLV_CHANGELOG}
  COMMENT "Compressing the changelog")
add_custom_target(tolv_changelog ALL DEPENDS ${TOLV_CHANGELOG}.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${TOLV_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tolv-up)
set(CPACK_PACKAGE_VENDOR "TOLVANE")
set(CPACK_PACKAGE_CONTACT "${TOLV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLV_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The summary and the lines of the long description stay within 80 columns; each line of the
# long description becomes one line of the control field.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upgrade utility of the game TOLVANE: converts its score file")
set(CPACK_PACKAGE_DESCRIPTION [=[
The new release of the game TOLVANE keeps a date with each of the ten entries
of its score file scoredat.tlv, which the old release wrote without one.
The game's operator runs tolv_up once, from the game's directory, when
installing the new release: it shows its title, says what the upgrade does,
asks for confirmation and converts the file to the new layout, keeping its
owner, permissions and other attributes. A failure leaves the old file as it
was or says that it must be checked, and the exit status tells a script which.
It runs at a Linux virtual console, in a terminal (also over SSH), or through
pipes.]=])
# A utility in /usr/bin with its page in section 1, not a game in /usr/games: it is run by the
# game's operator, often as root, whose PATH does not hold /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
# A cross build's package is of the architecture it was built for (package_time.cmake).
set(TOLV_DEB_CROSS_TRIPLET)
if(CMAKE_CROSSCOMPILING)
  set(TOLV_DEB_CROSS_TRIPLET ${CMAKE_LIBRARY_ARCHITECTURE})
endif()
# One time for every file of the package, whoever builds it.
include(${CMAKE_CURRENT_LIST_DIR}/package_rules.cmake)
include(CPack)
