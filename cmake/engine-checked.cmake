# End to end: hand-edited and signed setups of the Hello example, installed under Wine.
if(VARNEL_TESTS)
  add_test(NAME e2e-checked COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/checked_setup.sh)
  get_filename_component(VARNEL_CHECKED_BUILD_ROOT ${VARNEL_BIN_DIR} DIRECTORY)
  set_tests_properties(e2e-checked PROPERTIES
    ENVIRONMENT "VARNEL_BUILD=${VARNEL_CHECKED_BUILD_ROOT};VARNEL_RESULTS_DIR=${VARNEL_RESULTS_DIR}"
    TIMEOUT 500)
endif()
