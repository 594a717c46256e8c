# The format tests are portable: built natively and cross-compiled into the Windows test program.
set(VARNEL_FORMAT_TEST_SOURCES
  ${CMAKE_SOURCE_DIR}/tests/native/byte_reader_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/byte_size_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/checksum_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/components_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/file_entry_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/signature_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/string_list_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/install_data_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/dialog_templates_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/version_resource_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/uninstall_log_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/journal_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/font_name_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/names_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/utf8_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/narrow_texts_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/packing_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/native/registry_entries_test.cpp)

# varnel_test(NAME SOURCES ... LIBS ...): one test program, registered as one ctest test. Each
# writes its results as XML into the results directory that scripts/test counts.
set(VARNEL_RESULTS_DIR "${CMAKE_BINARY_DIR}/test-results" CACHE PATH "")
function(varnel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  varnel_floor_includes(${name} tests PRIVATE)
  target_compile_definitions(${name} PRIVATE VARNEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # Under Wine the report path goes through drive Z:, which maps the Unix root.
  if(WIN32)
    set(report "Z:${VARNEL_RESULTS_DIR}/${name}.xml")
  else()
    set(report "${VARNEL_RESULTS_DIR}/${name}.xml")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "GTEST_OUTPUT=xml:${report}")
  if(WIN32)
    # The Windows test programs share one prefix: its registry, its pending restart operations
    # (which a test's "wineboot -r" carries out) and its desktop. One at a time, then.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wineprefix)
  endif()
endfunction()

# varnel_e2e_test(NAME SCRIPT TIMEOUT seconds [ENVIRONMENT VAR=value...]): an end-to-end script of
# the Windows build (bash, under Wine in prefixes of its own) as one ctest test. It finds the
# tools through VARNEL_BUILD and writes its GoogleTest-style report into the results directory.
function(varnel_e2e_test name script)
  cmake_parse_arguments(T "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
  get_filename_component(build_root ${VARNEL_BIN_DIR} DIRECTORY)
  set(environment VARNEL_BUILD=${build_root} VARNEL_RESULTS_DIR=${VARNEL_RESULTS_DIR} ${T_ENVIRONMENT})
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/${script})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
endfunction()

# varnel_test_setup(TARGET DIR PROJECT [ENGINE target] [DEPENDS file...]): DIR/SETUP.EXE, the
# setup of PROJECT (a path in the source tree) with the fresh engine images (or the program of
# the target ENGINE as its stub), made by the target TARGET. The Linux varnel packs it: the
# release tree's build/bin/varnel, which scripts/build makes first.
function(varnel_test_setup target dir project)
  cmake_parse_arguments(S "" "ENGINE" "DEPENDS" ${ARGN})
  if(NOT S_ENGINE)
    set(S_ENGINE varnel-engine)
  endif()
  set(varnel "${VARNEL_BIN_DIR}/varnel")
  add_custom_command(OUTPUT ${dir}/SETUP.EXE
    COMMAND sh -c "test -x '${varnel}' || { echo '${varnel} is missing: scripts/build builds the release tree first' >&2; exit 1; }"
    COMMAND "${varnel}" build "${CMAKE_SOURCE_DIR}/${project}" -o "${dir}" --engine $<TARGET_FILE:${S_ENGINE}> -q
    DEPENDS ${S_ENGINE} varnel-uninstall "${varnel}" "${CMAKE_SOURCE_DIR}/${project}" ${S_DEPENDS}
    COMMENT "Building ${dir}/SETUP.EXE with varnel"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${dir}/SETUP.EXE)
endfunction()
