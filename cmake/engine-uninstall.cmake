# The Windows tests of the uninstaller (uninstall/, and the removal in install/).
if(VARNEL_TESTS)
  # The tests give the uninstall image uninstall data and a log, as the builder and an
  # installation would, and run it as UNINST.EXE.
  varnel_test(varnel-uninstall-tests
    SOURCES tests/windows/uninstall_test.cpp tests/windows/uninstall_fixture.cpp
    LIBS varnel_uninstall varnel_format_writer varnel-test-support)
  target_link_options(varnel-uninstall-tests PRIVATE -static)
  add_dependencies(varnel-uninstall-tests varnel-uninstall hellocom varnel-test-dependent-module
                   varnel-test-refusing-module)
  target_compile_definitions(varnel-uninstall-tests PRIVATE
    VARNEL_UNINSTALL_STUB="Z:$<TARGET_FILE:varnel-uninstall>"
    VARNEL_HELLOCOM="Z:$<TARGET_FILE:hellocom>"
    VARNEL_DEPENDENT_MODULE="Z:$<TARGET_FILE:varnel-test-dependent-module>"
    VARNEL_MODULE_DEPENDENCY="Z:$<TARGET_FILE:varnel-test-dependency>"
    VARNEL_REFUSING_MODULE="Z:$<TARGET_FILE:varnel-test-refusing-module>")
endif()

if(VARNEL_TESTS)
  # End to end: the Hello example installed and uninstalled under Wine in a prefix of its own.
  varnel_e2e_test(e2e-uninstall tests/e2e/uninstall.sh TIMEOUT 400)
endif()
