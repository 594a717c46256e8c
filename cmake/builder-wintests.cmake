# Windows tests of what the builder makes: every default dialog template is created with
# CreateDialogIndirectParamA under Wine, and a setup built by the native varnel is read back.
if(VARNEL_TESTS)
  # The Linux varnel (build/bin/varnel, from the release tree that scripts/build builds first)
  # packs the fresh engine.
  set(template_setup "${CMAKE_BINARY_DIR}/template-check/SETUP.EXE")
  add_custom_command(OUTPUT ${template_setup}
    COMMAND "${VARNEL_BIN_DIR}/varnel" build "${CMAKE_SOURCE_DIR}/examples/template-check/setup.toml"
            -o "${CMAKE_BINARY_DIR}/template-check" --engine $<TARGET_FILE:varnel-engine> -q
    DEPENDS varnel-engine varnel-uninstall "${VARNEL_BIN_DIR}/varnel"
            "${CMAKE_SOURCE_DIR}/examples/template-check/setup.toml"
            "${CMAKE_SOURCE_DIR}/examples/template-check/readme.txt"
    COMMENT "Building the template check setup with varnel")
  add_custom_target(varnel-template-setup ALL DEPENDS ${template_setup})
  varnel_test(varnel-templates-wintests
    SOURCES tests/windows/templates_test.cpp
            builder/dialog_templates.cpp
            builder/texts.cpp
    LIBS varnel_format_writer)
  target_link_options(varnel-templates-wintests PRIVATE -static)
  target_compile_definitions(varnel-templates-wintests PRIVATE VARNEL_TEMPLATE_SETUP="Z:${template_setup}")
  add_dependencies(varnel-templates-wintests varnel-template-setup)
endif()
