# One ctest test per corpus file: `jet dump FILE` equals the oracle's dump as
# parsed JSON (tests/tools/compare_dump.mjs; exceptions, with their evidence,
# in tests/tools/oracle_exceptions.json). Password files are dumped with their
# password; the fixture pairs are compared too. Skipped (exit 77) when the shared corpus or the oracle is missing.
find_program(ZELK_NODE node)
set(_corpus_jet4 "${ZELK_SHARED_DIR}/corpus/jet4")
set(_corpus_pw "${ZELK_SHARED_DIR}/corpus/jet4-password")
if(ZELK_NODE AND TARGET jettool)
  file(GLOB _dump_files "${_corpus_jet4}/*.mdb")
  foreach(_f ${_dump_files})
    get_filename_component(_n ${_f} NAME)
    add_test(NAME corpus_dump.${_n}
             COMMAND ${ZELK_NODE} ${CMAKE_SOURCE_DIR}/tests/tools/compare_dump.mjs $<TARGET_FILE:jettool>
                     ${ZELK_ORACLE_DIR} ${_f} --exceptions ${CMAKE_SOURCE_DIR}/tests/tools/oracle_exceptions.json)
    set_tests_properties(corpus_dump.${_n} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" TIMEOUT 600)
  endforeach()
  # The fixture pairs the update runs on are real files too.
  file(GLOB_RECURSE _fixture_files "${ZELK_SHARED_DIR}/fixtures/*.mdb")
  foreach(_f ${_fixture_files})
    get_filename_component(_n ${_f} NAME)
    get_filename_component(_d ${_f} DIRECTORY)
    get_filename_component(_d ${_d} NAME)
    add_test(NAME fixture_dump.${_d}.${_n}
             COMMAND ${ZELK_NODE} ${CMAKE_SOURCE_DIR}/tests/tools/compare_dump.mjs $<TARGET_FILE:jettool>
                     ${ZELK_ORACLE_DIR} ${_f})
    set_tests_properties(fixture_dump.${_d}.${_n} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" TIMEOUT 600)
  endforeach()
  # The password files, with their passwords.
  foreach(_n _pw IN ZIP_LISTS ZELK_PASSWORD_FILES ZELK_PASSWORDS)
    add_test(NAME corpus_dump.${_n}
             COMMAND ${ZELK_NODE} ${CMAKE_SOURCE_DIR}/tests/tools/compare_dump.mjs $<TARGET_FILE:jettool>
                     ${ZELK_ORACLE_DIR} ${_corpus_pw}/${_n} --password ${_pw}
                     --exceptions ${CMAKE_SOURCE_DIR}/tests/tools/oracle_exceptions.json)
    set_tests_properties(corpus_dump.${_n} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${ZELK_TEST_ENVIRONMENT}" TIMEOUT 600)
  endforeach()
endif()
