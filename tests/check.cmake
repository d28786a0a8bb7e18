# One ctest test per corpus file and fixture: `jet check FILE` prints "ok".
# Password files are checked with their password. A missing shared corpus
# leaves the list empty (nothing to register).
if(TARGET jettool)
  file(GLOB _check_files "${ZELK_SHARED_DIR}/corpus/jet4/*.mdb" "${ZELK_SHARED_DIR}/fixtures/*/*.mdb")
  foreach(_f ${_check_files})
    get_filename_component(_n ${_f} NAME)
    get_filename_component(_d ${_f} DIRECTORY)
    get_filename_component(_d ${_d} NAME)
    add_test(NAME check.${_d}.${_n} COMMAND $<TARGET_FILE:jettool> check ${_f})
    set_tests_properties(check.${_d}.${_n} PROPERTIES PASS_REGULAR_EXPRESSION "^ok\n$" TIMEOUT 600)
  endforeach()
  foreach(_pair "mdbreader-V2000_with-password.mdb=password" "kbfakt-kbfakt5.mdb=chopper"
                "ucanaccess-password.mdb=ucanaccess")
    string(REPLACE "=" ";" _parts ${_pair})
    list(GET _parts 0 _n)
    list(GET _parts 1 _pw)
    if(NOT EXISTS ${ZELK_SHARED_DIR}/corpus/jet4-password/${_n})
      continue()
    endif()
    add_test(NAME check.jet4-password.${_n}
             COMMAND $<TARGET_FILE:jettool> --password ${_pw} check ${ZELK_SHARED_DIR}/corpus/jet4-password/${_n})
    set_tests_properties(check.jet4-password.${_n} PROPERTIES PASS_REGULAR_EXPRESSION "^ok\n$" TIMEOUT 600)
  endforeach()
endif()
