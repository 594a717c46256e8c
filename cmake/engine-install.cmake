# The Windows tests of the installation engine (install/).
if(VARNEL_TESTS)
  # A small self-registering module with a version resource, for the version check and the
  # completion pass's DllRegisterServer call.
  enable_language(RC)
  add_library(varnel-test-module SHARED
    tests/windows/fixtures/test_module.cpp
    tests/windows/fixtures/test_module.rc)
  set_target_properties(varnel-test-module PROPERTIES PREFIX "" OUTPUT_NAME "test_module")
  target_link_options(varnel-test-module PRIVATE -static -Wl,--kill-at)
  # The same module importing a DLL that lies beside it, and one whose registration fails.
  add_library(varnel-test-dependency SHARED tests/windows/fixtures/module_dependency.c)
  set_target_properties(varnel-test-dependency PROPERTIES PREFIX "" OUTPUT_NAME "test_dependency")
  add_library(varnel-test-dependent-module SHARED tests/windows/fixtures/test_module.cpp)
  target_compile_definitions(varnel-test-dependent-module PRIVATE VARNEL_MODULE_DEPENDENCY)
  target_link_libraries(varnel-test-dependent-module PRIVATE varnel-test-dependency)
  add_library(varnel-test-refusing-module SHARED tests/windows/fixtures/test_module.cpp)
  target_compile_definitions(varnel-test-refusing-module PRIVATE VARNEL_MODULE_REFUSES)
  foreach(module dependent refusing)
    set_target_properties(varnel-test-${module}-module PROPERTIES PREFIX "" OUTPUT_NAME "test_${module}")
    target_link_options(varnel-test-${module}-module PRIVATE -static -Wl,--kill-at)
  endforeach()
  target_link_options(varnel-test-dependency PRIVATE -static)

  # One program for all installation tests: they share the registry keys, the desktop and the
  # Start menu of the prefix, so they must not run side by side.
  varnel_test(varnel-install-tests
    SOURCES tests/windows/install_fixture.cpp
            tests/windows/install_file_test.cpp
            tests/windows/placing_test.cpp
            tests/windows/rollback_test.cpp
            tests/windows/journal_trust_test.cpp
            tests/windows/version_test.cpp
            tests/windows/disk_space_test.cpp
            tests/windows/log_completion_test.cpp
            tests/windows/shortcut_test.cpp
            tests/windows/font_test.cpp
            tests/windows/product_scope_test.cpp
            tests/windows/install_scope_test.cpp
    LIBS varnel_wizard varnel_format_writer varnel-test-support)
  target_link_options(varnel-install-tests PRIVATE -static)
  add_dependencies(varnel-install-tests varnel-test-module varnel-test-dependent-module varnel-test-refusing-module
                   e2e-hold-file)
  target_compile_definitions(varnel-install-tests PRIVATE
    VARNEL_TEST_MODULE="$<TARGET_FILE:varnel-test-module>"
    VARNEL_DEPENDENT_MODULE="$<TARGET_FILE:varnel-test-dependent-module>"
    VARNEL_MODULE_DEPENDENCY="$<TARGET_FILE:varnel-test-dependency>"
    VARNEL_REFUSING_MODULE="$<TARGET_FILE:varnel-test-refusing-module>"
    VARNEL_HOLD_FILE_PROGRAM="$<TARGET_FILE:e2e-hold-file>"
    VARNEL_DEJAVU_FONT="${VARNEL_DEJAVU_FONT}")
endif()

if(VARNEL_TESTS)
  # End to end: setups that stop part-way, and a killed one, in a prefix of their own.
  varnel_e2e_test(e2e-rollback tests/windows/e2e_rollback.sh TIMEOUT 500
                  ENVIRONMENT VARNEL_HOLD_FILE=$<TARGET_FILE:e2e-hold-file>)
endif()

# Benchmark (bench/install-bench runs it; not a test).
add_executable(varnel-install-bench bench/install_files_bench.cpp)
target_compile_options(varnel-install-bench PRIVATE -O2)
target_link_libraries(varnel-install-bench PRIVATE varnel_install varnel_format_writer)
target_link_options(varnel-install-bench PRIVATE -static)

if(VARNEL_TESTS)
  # End to end: registry values and INI entries installed and uninstalled under Wine.
  varnel_e2e_test(e2e-registry tests/e2e/registry_entries.sh TIMEOUT 300)
  varnel_e2e_test(e2e-components tests/e2e/components.sh TIMEOUT 300)
  varnel_e2e_test(e2e-per-user tests/e2e/per_user.sh TIMEOUT 300)
  # End to end: names at the limits of a path, and systems whose code page is not UTF-8.
  varnel_e2e_test(e2e-code-pages tests/e2e/code_pages.sh TIMEOUT 300)
  # End to end: a 64-bit product in a 64-bit prefix and a 32-bit one.
  varnel_e2e_test(e2e-x64 tests/windows/e2e_x64.sh TIMEOUT 500)
endif()
