# Windows tests of what the builder makes: every default dialog template is created with
# CreateDialogIndirectParamA under Wine, and a setup built by the native varnel is read back.
if(VARNEL_TESTS)
  set(template_setup "${CMAKE_BINARY_DIR}/template-check/SETUP.EXE")
  varnel_test_setup(varnel-template-setup ${CMAKE_BINARY_DIR}/template-check examples/template-check/setup.toml
                    DEPENDS "${CMAKE_SOURCE_DIR}/examples/template-check/readme.txt")
  varnel_test(varnel-templates-wintests
    SOURCES tests/windows/templates_test.cpp
            builder/dialog_templates.cpp
            builder/texts.cpp
    LIBS varnel_format_writer varnel-test-files)
  target_link_options(varnel-templates-wintests PRIVATE -static)
  varnel_floor_includes(varnel-templates-wintests builder PRIVATE)
  target_compile_definitions(varnel-templates-wintests PRIVATE VARNEL_TEMPLATE_SETUP="Z:${template_setup}")
  add_dependencies(varnel-templates-wintests varnel-template-setup)
endif()
