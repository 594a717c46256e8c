if(VARNEL_TESTS)
  add_subdirectory(${VARNEL_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(cmake/tests.cmake)
  add_subdirectory(tests/support)
  varnel_test(varnel-format-tests
    SOURCES ${VARNEL_FORMAT_TEST_SOURCES}
            tests/native/check_codes_test.cpp
            tests/native/engine_image_test.cpp
            tests/native/format_register_test.cpp
            tests/native/inflate_test.cpp
            tests/native/pe_image_test.cpp
            tests/native/pe_resources_test.cpp
    LIBS varnel_format_writer varnel_unpack varnel-test-files)
  target_compile_definitions(varnel-format-tests PRIVATE VARNEL_BIN_DIR="${VARNEL_BIN_DIR}"
                             VARNEL_DEJAVU_FONT="${VARNEL_DEJAVU_FONT}"
                             VARNEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The floors' includes (docs/floors.md): one case per floor.
  add_test(NAME floors COMMAND python3 ${CMAKE_SOURCE_DIR}/scripts/check-floors
                               --report ${VARNEL_RESULTS_DIR}/floors.xml)
  add_test(NAME e2e-library COMMAND bash ${CMAKE_SOURCE_DIR}/tests/native/e2e_library_test.sh)
  set_tests_properties(e2e-library PROPERTIES ENVIRONMENT VARNEL_RESULTS_DIR=${VARNEL_RESULTS_DIR})
endif()
# Benchmark (bench/inflate-bench runs it; not a test).
add_executable(varnel-inflate-bench bench/inflate_bench.cpp)
target_compile_options(varnel-inflate-bench PRIVATE -O2)
target_link_libraries(varnel-inflate-bench PRIVATE varnel_unpack ZLIB::ZLIB)
