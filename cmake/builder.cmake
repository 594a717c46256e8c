# The builder `varnel`: a native tool. Its logic is a library so that the tests can drive it.
find_package(Threads REQUIRED)
# The default icon of every setup, compiled in so that the builder is one file.
file(READ ${CMAKE_SOURCE_DIR}/builder/default-icon.ico icon_hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," icon_bytes "${icon_hex}")
string(LENGTH "${icon_hex}" icon_length)
math(EXPR icon_length "${icon_length} / 2")
file(WRITE ${CMAKE_BINARY_DIR}/default_icon.cpp.new
  "namespace varnel::builder {\nextern const unsigned char DefaultIcon[] = {${icon_bytes}};\n"
  "extern const unsigned DefaultIconSize = ${icon_length};\n}\n")
file(COPY_FILE ${CMAKE_BINARY_DIR}/default_icon.cpp.new ${CMAKE_BINARY_DIR}/default_icon.cpp ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/builder/default-icon.ico)

add_library(varnel_builder STATIC
  ${CMAKE_BINARY_DIR}/default_icon.cpp
  builder/build.cpp
  builder/cli.cpp
  builder/dialog_templates.cpp
  builder/host.cpp
  builder/input_checks.cpp
  builder/pack.cpp
  builder/project.cpp
  builder/project_components.cpp
  builder/project_entries.cpp
  builder/project_files.cpp
  builder/project_setup.cpp
  builder/project_texts.cpp
  builder/project_reader.cpp
  builder/resources.cpp
  builder/source_glob.cpp
  builder/setup_reader.cpp
  builder/sign.cpp
  builder/solid_pack.cpp
  builder/texts.cpp
  builder/wildcard.cpp)
varnel_floor_includes(varnel_builder builder)
target_link_libraries(varnel_builder PUBLIC varnel_format_writer varnel_unpack ZLIB::ZLIB Threads::Threads)
# toml++ and CLI11: header-only. The cross build reaches them through a folder of their own
# (builder-windows.cmake).
varnel_find_host(VARNEL_TOMLPP_DIR PATH toml++/toml.h libtomlplusplus-dev PATHS /usr/include)
varnel_find_host(VARNEL_CLI11_DIR PATH CLI/CLI.hpp libcli11-dev PATHS /usr/include)
if(NOT WIN32)
  target_include_directories(varnel_builder SYSTEM PUBLIC ${VARNEL_TOMLPP_DIR} ${VARNEL_CLI11_DIR})
endif()

# The program; the Windows tree makes its own (builder-windows.cmake).
if(NOT WIN32)
  add_executable(varnel builder/main.cpp)
  target_link_libraries(varnel PRIVATE varnel_builder)
  # The varnel that users get (build/bin) is the release tree's, optimised and without sanitizers
  # (scripts/build); a sanitizer build keeps its own in its tree, for the tests and fuzzing.
  if(VARNEL_SANITIZE)
    set_target_properties(varnel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  else()
    set_target_properties(varnel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNEL_BIN_DIR})
  endif()
endif()

if(VARNEL_TESTS AND NOT WIN32)
  varnel_test(varnel-builder-tests
    SOURCES tests/native/builder_pack_test.cpp
            tests/native/builder_project_test.cpp
            tests/native/builder_setup_test.cpp
            tests/native/builder_templates_test.cpp
            tests/native/builder_identity_test.cpp
            tests/native/wildcard_test.cpp
    LIBS varnel_builder varnel-test-files)
  target_compile_definitions(varnel-builder-tests PRIVATE VARNEL_BIN_DIR="${VARNEL_BIN_DIR}"
                             VARNEL_WINE_KERNEL32="${VARNEL_WINE_KERNEL32}"
                             VARNEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
