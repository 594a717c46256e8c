# The builder for Windows: build/bin/varnel.exe, cross-compiled, one static file (libstdc++,
# winpthread and Debian's mingw zlib linked in).
include(cmake/builder.cmake)
# toml++ and CLI11 are header-only; their Debian headers live in /usr/include, which the cross
# compiler must not search as a whole (glibc's headers are there too), so a folder holding just
# those two stands in for it.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
file(CREATE_LINK ${VARNEL_TOMLPP_DIR}/toml++ ${host_headers}/toml++ SYMBOLIC)
file(CREATE_LINK ${VARNEL_CLI11_DIR}/CLI ${host_headers}/CLI SYMBOLIC)
target_include_directories(varnel_builder SYSTEM PUBLIC ${host_headers})
# Unicode paths and the wide Windows API of builder/host.cpp.
target_compile_definitions(varnel_builder PUBLIC UNICODE _UNICODE)
target_compile_options(varnel_builder PRIVATE -O2)
target_link_options(varnel PRIVATE -static -s)
# The Windows build has no sanitizers: its varnel.exe is the one users get.
set_target_properties(varnel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNEL_BIN_DIR})

if(VARNEL_TESTS)
  # End to end: varnel.exe against the Linux builder, a signed setup, upgrades of a product.
  varnel_e2e_test(e2e-identity tests/windows/e2e_identity.sh TIMEOUT 400)

  # A setup built by the Linux varnel with the fresh engine, read back by the system's own calls.
  # That varnel is the release tree's (build/bin/varnel): a file this tree's build needs, so
  # scripts/build builds that tree first.
  set(identity_setup "${CMAKE_BINARY_DIR}/identity-check/SETUP.EXE")
  add_custom_command(OUTPUT ${identity_setup}
    COMMAND "${VARNEL_BIN_DIR}/varnel" build "${CMAKE_SOURCE_DIR}/tests/windows/fixtures/identity/setup.toml"
            -o "${CMAKE_BINARY_DIR}/identity-check" --engine $<TARGET_FILE:varnel-engine> -q
    DEPENDS varnel-engine "${VARNEL_BIN_DIR}/varnel" "${CMAKE_SOURCE_DIR}/tests/windows/fixtures/identity/setup.toml"
    COMMENT "Building the identity check setup with varnel")
  add_custom_target(varnel-identity-setup ALL DEPENDS ${identity_setup})
  varnel_test(varnel-identity-wintests SOURCES tests/windows/identity_test.cpp LIBS version imagehlp shell32)
  target_link_options(varnel-identity-wintests PRIVATE -static)
  target_compile_definitions(varnel-identity-wintests PRIVATE VARNEL_IDENTITY_SETUP="Z:${identity_setup}")
  add_dependencies(varnel-identity-wintests varnel-identity-setup)
endif()
