# End to end: DLLs planted beside the setup and the uninstall program are never loaded.
if(VARNEL_TESTS)
  # DLL planting: one small DLL, copied by the test under the names of system DLLs.
  add_library(varnel-planted-dll SHARED tests/windows/fixtures/planted_dll.c)
  set_target_properties(varnel-planted-dll PROPERTIES PREFIX "" OUTPUT_NAME "planted")
  target_link_options(varnel-planted-dll PRIVATE -static -s)
  add_test(NAME e2e-dll-planting COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/dll_planting.sh)
  get_filename_component(VARNEL_BUILD_ROOT ${VARNEL_BIN_DIR} DIRECTORY)
  set_tests_properties(e2e-dll-planting PROPERTIES
    ENVIRONMENT "VARNEL_BUILD=${VARNEL_BUILD_ROOT};VARNEL_RESULTS_DIR=${VARNEL_RESULTS_DIR};VARNEL_PLANTED_DLL=$<TARGET_FILE:varnel-planted-dll>"
    TIMEOUT 400)
endif()
