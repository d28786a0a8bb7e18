# One ctest test per corpus file and fixture: `jet check FILE` prints "ok".
# Password files are checked with their password. A missing shared corpus
# leaves the list empty (nothing to register). The files Access left with
# pages neither free nor in use (long-value pages no map names, pages the
# file grew by and never used) also get that warning, and only it.
set(_check_lost_pages_files jackcess-testV2000.mdb mdbtestdata-DateTestDatabase.mdb zkteco-att2000.mdb)
if(TARGET jettool)
  file(GLOB _check_files "${ZELK_SHARED_DIR}/corpus/jet4/*.mdb" "${ZELK_SHARED_DIR}/fixtures/*/*.mdb")
  foreach(_f ${_check_files})
    get_filename_component(_n ${_f} NAME)
    get_filename_component(_d ${_f} DIRECTORY)
    get_filename_component(_d ${_d} NAME)
    add_test(NAME check.${_d}.${_n} COMMAND $<TARGET_FILE:jettool> check ${_f})
    set(_check_ok "^ok\n$")
    if(_n IN_LIST _check_lost_pages_files)
      set(_check_ok "^warning: [0-9]+ pages are neither free nor in use: [^\n]+\nok\n$")
    endif()
    set_tests_properties(check.${_d}.${_n} PROPERTIES PASS_REGULAR_EXPRESSION "${_check_ok}"
                          ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" TIMEOUT 600)
  endforeach()
  foreach(_n _pw IN ZIP_LISTS ZELK_PASSWORD_FILES ZELK_PASSWORDS)
    if(NOT EXISTS ${ZELK_SHARED_DIR}/corpus/jet4-password/${_n})
      continue()
    endif()
    add_test(NAME check.jet4-password.${_n}
             COMMAND $<TARGET_FILE:jettool> --password ${_pw} check ${ZELK_SHARED_DIR}/corpus/jet4-password/${_n})
    set_tests_properties(check.jet4-password.${_n} PROPERTIES PASS_REGULAR_EXPRESSION "^ok\n$"
                          ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" TIMEOUT 600)
  endforeach()
endif()
