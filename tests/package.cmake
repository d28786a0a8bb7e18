# Tests of the Debian package (cmake/packaging.cmake) and the man pages.
#   man_page_commands  every command of `jet --help` has its section in
#                      docs/man/jet.1 (always; it takes milliseconds)
#   package_deb        CPack makes the .deb of this built tree and
#                      tests/package/check_deb.sh checks it (needs dpkg-dev;
#                      the package is not needed on every run), so only
#                      with -DZELK_PACKAGE_TEST=ON (scripts/package runs the
#                      same check on its own Release package)
option(ZELK_PACKAGE_TEST "Register the test that builds and checks the Debian package" OFF)

add_test(NAME man_page_commands
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/check_man_commands.sh
                 $<TARGET_FILE:jettool> ${CMAKE_SOURCE_DIR}/docs/man/jet.1)
set_tests_properties(man_page_commands PROPERTIES ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}")

if(ZELK_PACKAGE_TEST)
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh
                   ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_deb PROPERTIES ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" TIMEOUT 900 RUN_SERIAL ON)
endif()
