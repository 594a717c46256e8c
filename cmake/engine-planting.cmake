# End to end: DLLs planted beside the setup and the uninstall program are never loaded.
if(VARNEL_TESTS)
  # DLL planting: one small DLL, copied by the test under the names of system DLLs.
  add_library(varnel-planted-dll SHARED tests/windows/fixtures/planted_dll.c)
  set_target_properties(varnel-planted-dll PROPERTIES PREFIX "" OUTPUT_NAME "planted")
  target_link_options(varnel-planted-dll PRIVATE -static -s)
  varnel_e2e_test(e2e-dll-planting tests/e2e/dll_planting.sh TIMEOUT 400
                  ENVIRONMENT VARNEL_PLANTED_DLL=$<TARGET_FILE:varnel-planted-dll>)
endif()
