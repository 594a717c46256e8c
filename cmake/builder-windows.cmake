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
# The Windows build has no sanitizers: its varnel.exe is the one users get. The target has a name
# of its own: here a target "varnel" would stand for build/bin/varnel, the Linux builder whose file
# the test setups below depend on (CMake takes a dependency on a path in a target's output folder
# named as the target, .exe or not, for that target).
add_executable(varnel-windows builder/main.cpp)
target_link_libraries(varnel-windows PRIVATE varnel_builder)
# -municode: the entry point is wmain (builder/main.cpp).
target_link_options(varnel-windows PRIVATE -static -s -municode)
set_target_properties(varnel-windows PROPERTIES OUTPUT_NAME varnel RUNTIME_OUTPUT_DIRECTORY ${VARNEL_BIN_DIR})

if(VARNEL_TESTS)
  # End to end: varnel.exe against the Linux builder, a signed setup, upgrades of a product.
  varnel_e2e_test(e2e-identity tests/windows/e2e_identity.sh TIMEOUT 400)
  # Cyrillic, Greek and Chinese names: varnel.exe against the Linux builder, installed and removed.
  varnel_e2e_test(e2e-unicode tests/e2e/unicode_names.sh TIMEOUT 400)

  # A setup built by the Linux varnel with the fresh engine, read back by the system's own calls.
  set(identity_setup "${CMAKE_BINARY_DIR}/identity-check/SETUP.EXE")
  varnel_test_setup(varnel-identity-setup ${CMAKE_BINARY_DIR}/identity-check tests/windows/fixtures/identity/setup.toml)
  varnel_test(varnel-identity-wintests SOURCES tests/windows/identity_test.cpp LIBS version imagehlp shell32)
  target_link_options(varnel-identity-wintests PRIVATE -static)
  target_compile_definitions(varnel-identity-wintests PRIVATE VARNEL_IDENTITY_SETUP="Z:${identity_setup}")
  add_dependencies(varnel-identity-wintests varnel-identity-setup)
endif()
