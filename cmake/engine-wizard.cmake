# The Windows tests of the wizard (wizard/), the setup program (setup/) and start-up (start/).
if(VARNEL_TESTS)
  # End to end: setups built with varnel, installed under Wine in a prefix of their own.
  add_executable(e2e-hold-file tests/windows/e2e_hold_file.cpp)
  target_link_options(e2e-hold-file PRIVATE -static)
  varnel_e2e_test(e2e-setup tests/windows/e2e_setup.sh TIMEOUT 400
                  ENVIRONMENT VARNEL_HOLD_FILE=$<TARGET_FILE:e2e-hold-file>)
  # The switches of a deployment: /LOG=, /NORESTART, /COMPONENTS=, unknown switches.
  varnel_e2e_test(e2e-deployment tests/e2e/deployment.sh TIMEOUT 400
                  ENVIRONMENT VARNEL_HOLD_FILE=$<TARGET_FILE:e2e-hold-file>)
  add_executable(e2e-window-text tests/windows/e2e_window_text.cpp)
  target_link_options(e2e-window-text PRIVATE -static)
  varnel_e2e_test(e2e-components-page tests/e2e/components_page.sh TIMEOUT 300
                  ENVIRONMENT VARNEL_WINDOW_TEXT=$<TARGET_FILE:e2e-window-text>)
endif()

if(VARNEL_TESTS)
  # The wizard's pages in real windows, with the installation engine's calls scripted (the test
  # program's own InstallNextFile, CompletionPass, CheckDiskSpace and ResolveDestination take the
  # place of the engine's), and start-up's pieces.
  varnel_test(varnel-wizard-tests
    SOURCES tests/windows/wizard_fixture.cpp
            tests/windows/wizard_sequence_test.cpp
            tests/windows/wizard_frame_test.cpp
            tests/windows/wizard_directory_test.cpp
            tests/windows/wizard_progress_test.cpp
            tests/windows/startup_test.cpp
            builder/dialog_templates.cpp
            builder/texts.cpp
    LIBS varnel_setup varnel_format_writer varnel-test-support)
  target_link_options(varnel-wizard-tests PRIVATE -static)
  varnel_floor_includes(varnel-wizard-tests builder PRIVATE)
endif()

if(VARNEL_TESTS)
  # The product's icon on the windows: the test program is the engine stub of two setups, one
  # with the project's icon and one with the builder's default icon, and runs as each of them,
  # told which .ico the icons it finds on its windows must match.
  add_executable(varnel-icon-probe tests/windows/icon_test.cpp tests/windows/wizard_fixture.cpp
                 builder/dialog_templates.cpp builder/texts.cpp)
  target_link_libraries(varnel-icon-probe PRIVATE varnel_engine_core varnel_format_writer varnel-test-support
                        GTest::gtest_main)
  target_link_options(varnel-icon-probe PRIVATE -static -s)  # the builder takes a bare image
  varnel_floor_includes(varnel-icon-probe tests PRIVATE)
  varnel_floor_includes(varnel-icon-probe builder PRIVATE)
  foreach(case icon default)
    set(dir ${CMAKE_BINARY_DIR}/icon-${case})
    varnel_test_setup(varnel-icon-${case}-setup ${dir} tests/windows/fixtures/icon/${case}.toml ENGINE varnel-icon-probe
                      DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/icon/product.ico)
    set(ico ${CMAKE_SOURCE_DIR}/tests/windows/fixtures/icon/product.ico)
    if(case STREQUAL default)
      set(ico ${CMAKE_SOURCE_DIR}/builder/default-icon.ico)
    endif()
    add_test(NAME varnel-icon-${case} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run ${dir}/SETUP.EXE)
    set_tests_properties(varnel-icon-${case} PROPERTIES RESOURCE_LOCK wineprefix
      ENVIRONMENT "GTEST_OUTPUT=xml:Z:${VARNEL_RESULTS_DIR}/varnel-icon-${case}.xml;VARNEL_EXPECTED_ICON=Z:${ico}")
  endforeach()
endif()
