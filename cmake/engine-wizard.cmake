# The Windows tests of the wizard (wizard/), the setup program (setup/) and start-up (start/).
if(VARNEL_TESTS)
  # End to end: setups built with varnel, installed under Wine in a prefix of their own.
  add_executable(e2e-hold-file tests/windows/e2e_hold_file.cpp)
  target_link_options(e2e-hold-file PRIVATE -static)
  varnel_e2e_test(e2e-setup tests/windows/e2e_setup.sh TIMEOUT 400
                  ENVIRONMENT VARNEL_HOLD_FILE=$<TARGET_FILE:e2e-hold-file>)
endif()

if(VARNEL_TESTS)
  # The wizard's pages in real windows, with the installation engine's calls scripted (the test
  # program's own InstallNextFile, CompletionPass, CheckDiskSpace and ResolveDestination take the
  # place of the engine's), and start-up's pieces.
  varnel_test(varnel-wizard-tests
    SOURCES tests/windows/wizard_fixture.cpp
            tests/windows/wizard_test.cpp
            tests/windows/startup_test.cpp
            builder/dialog_templates.cpp
            builder/texts.cpp
    LIBS varnel_setup varnel_format_writer varnel-test-support)
  target_link_options(varnel-wizard-tests PRIVATE -static)
  varnel_floor_includes(varnel-wizard-tests builder PRIVATE)
endif()
