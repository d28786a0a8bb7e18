# The Debian package zelk-upd (`cpack -G DEB`, run by scripts/package):
# the program, the `jet` tool, the desktop entry and icon (their install
# rules are in app/ and tools/), the man pages of docs/man/ (version filled
# in, gzipped with -9n so that the same input gives the same bytes) and the
# copyright file. Dependencies are computed by dpkg-shlibdeps from the
# binaries, plus the Qt platform plugins the window needs to open.
include(GNUInstallDirs)

find_program(ZELK_GZIP gzip REQUIRED)
set(ZELK_MAN_PAGES zelk_upd jet)
set(ZELK_MAN_OUTPUTS)
foreach(page ${ZELK_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  set(page_out ${CMAKE_BINARY_DIR}/man/${page}.1)
  configure_file(${source} ${page_out} @ONLY)
  add_custom_command(OUTPUT ${page_out}.gz
                     COMMAND ${ZELK_GZIP} -9n -c ${page_out} > ${page_out}.gz
                     DEPENDS ${page_out} ${source}
                     COMMENT "gzip man page ${page}.1" VERBATIM)
  list(APPEND ZELK_MAN_OUTPUTS ${page_out}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${ZELK_MAN_OUTPUTS})
install(FILES ${ZELK_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zelk-upd)

set(ZELK_PACKAGE_MAINTAINER "ZELK_UPD maintainers <maintainers@zelk-upd.invalid>"
    CACHE STRING "the Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk-upd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "brings the ZELK database zelk.mdb up to date from newzelk.mdb")
set(CPACK_PACKAGE_DESCRIPTION
    "ZELK_UPD brings a user's ZELK database (zelk.mdb) up to date from a newer delivered one
(newzelk.mdb) in the working directory. Both are Microsoft Access 2000-2003 (Jet 4) files.
The window shows the ZELK table of each database in an editable grid; its Update button
copies the rows the user's tables lack, corrects region names and extends the STATI and
TOTAL tables. No Access or Jet installation is needed: the program carries its own Jet 4
storage engine, which makes every change atomic through a rollback journal.
.
The package also holds jet, a command-line tool on the same engine that lists, dumps
(as JSON), checks and creates Jet 4 databases, runs Jet SQL statements and imports CSV
files.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZELK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The .deb is written at the top of the build tree.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
