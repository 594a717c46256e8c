# The wizard: dialog runner, page setup, pages, frame and background windows, start-up.
target_sources(varnel_engine_core PRIVATE
  startup/command_line.cpp
  startup/strict_command_line.cpp
  startup/install_data_loader.cpp
  startup/silent_install.cpp
  startup/wizard.cpp
  ui/dialog_runner.cpp
  ui/directory_page.cpp
  ui/finish_page.cpp
  ui/info_pages.cpp
  ui/page_setup.cpp
  ui/painting.cpp
  ui/progress_display.cpp
  ui/progress_page.cpp
  ui/wizard_windows.cpp)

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
    LIBS varnel_engine_core varnel_format_writer varnel-test-support)
  target_link_options(varnel-wizard-tests PRIVATE -static)
endif()
