# The builder for Windows: build/bin/varnel.exe, cross-compiled, one static file (libstdc++,
# winpthread and Debian's mingw zlib linked in). toml++ and CLI11 are header-only; their Debian
# headers live in /usr/include, which the cross compiler must not search as a whole (glibc's
# headers are there too), so a folder holding just those two stands in for it.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir toml++ CLI)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()
include(cmake/builder.cmake)
target_include_directories(varnel_builder SYSTEM PUBLIC ${host_headers})
# Unicode paths and the wide Windows API of builder/host.cpp.
target_compile_definitions(varnel_builder PUBLIC UNICODE _UNICODE)
target_compile_options(varnel_builder PRIVATE -O2)
target_link_options(varnel PRIVATE -static -s)
# The Windows build has no sanitizers: its varnel.exe is the one users get.
set_target_properties(varnel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNEL_BIN_DIR})

if(VARNEL_TESTS)
  # End to end: varnel.exe against the Linux builder, a signed setup, upgrades of a product.
  add_test(NAME e2e-identity COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/e2e_identity.sh)
  get_filename_component(VARNEL_BUILD_ROOT ${VARNEL_BIN_DIR} DIRECTORY)
  set_tests_properties(e2e-identity PROPERTIES
    ENVIRONMENT "VARNEL_BUILD=${VARNEL_BUILD_ROOT};VARNEL_RESULTS_DIR=${VARNEL_RESULTS_DIR}"
    TIMEOUT 400)
endif()

if(VARNEL_TESTS AND EXISTS "${VARNEL_BIN_DIR}/varnel")
  # A setup built by the native varnel (scripts/build makes it first) with the fresh engine,
  # read back by the system's own calls.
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
