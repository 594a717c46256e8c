# libFuzzer targets for the readers of untrusted input. Only in a clang build configured with
# -DVARNEL_FUZZ=ON (scripts/fuzz makes one in build/fuzz); the sanitizers of the native build stay on.
option(VARNEL_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VARNEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VARNEL_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage instrumentation for the code under test; the fuzzer's main only in the targets.
  target_compile_options(varnel_format PRIVATE -fsanitize=fuzzer-no-link)
  set(VARNEL_FUZZERS uninstall_log font_name install_data dialog_templates version_resource pe_image journal registry_entries
      bitmap text_formats names utf8 narrow_texts components)
  # Targets over the builder's readers (the project file, setups read back), and over the
  # engine's block loading with the Decompressor.
  set(VARNEL_BUILDER_FUZZERS project setup_reader)
  set(VARNEL_UNPACK_FUZZERS blocks)
  target_compile_options(varnel_builder PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(varnel_unpack PRIVATE -fsanitize=fuzzer-no-link)
  foreach(name ${VARNEL_FUZZERS} ${VARNEL_BUILDER_FUZZERS} ${VARNEL_UNPACK_FUZZERS})
    add_executable(${name}_fuzz tests/fuzz/${name}_fuzz.cpp)
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    if(name IN_LIST VARNEL_BUILDER_FUZZERS)
      target_link_libraries(${name}_fuzz PRIVATE varnel_builder)
    elseif(name IN_LIST VARNEL_UNPACK_FUZZERS)
      target_link_libraries(${name}_fuzz PRIVATE varnel_unpack)
    else()
      target_link_libraries(${name}_fuzz PRIVATE varnel_format)
    endif()
  endforeach()
endif()
