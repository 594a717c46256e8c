# The builder `varnel`: a native tool. Its logic is a library so that the tests can drive it.
find_package(Threads REQUIRED)
add_library(varnel_builder STATIC
  builder/build.cpp
  builder/cli.cpp
  builder/dialog_templates.cpp
  builder/input_checks.cpp
  builder/pack.cpp
  builder/project.cpp
  builder/project_reader.cpp
  builder/source_glob.cpp
  builder/setup_reader.cpp
  builder/texts.cpp)
target_link_libraries(varnel_builder PUBLIC varnel_format_writer varnel_unpack ZLIB::ZLIB Threads::Threads)

add_executable(varnel builder/main.cpp)
target_link_libraries(varnel PRIVATE varnel_builder)
# The varnel that users get (build/bin) is the release tree's, optimised and without sanitizers
# (scripts/build); a sanitizer build keeps its own in its tree, for the tests and fuzzing.
if(VARNEL_SANITIZE)
  set_target_properties(varnel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
else()
  set_target_properties(varnel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNEL_BIN_DIR})
endif()

if(VARNEL_TESTS)
  varnel_test(varnel-builder-tests
    SOURCES tests/native/builder_project_test.cpp
            tests/native/builder_setup_test.cpp
            tests/native/builder_templates_test.cpp
    LIBS varnel_builder)
  target_compile_definitions(varnel-builder-tests PRIVATE VARNEL_BIN_DIR="${VARNEL_BIN_DIR}")
endif()
