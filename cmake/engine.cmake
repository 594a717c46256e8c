# The engine: a small static Win32 GUI program. Size matters (it ships with every product), so
# it is built without exceptions and RTTI and with unused functions dropped. Without exceptions
# nothing unwinds through the engine's frames: their unwind tables are dead weight. No
# -fdata-sections: mingw's gcc then gives zero-filled globals file space (.data$ sections
# instead of .bss), 70 KiB of them in the journal's buffers alone. The images are linked with
# link-time optimisation (some 8% smaller); the objects keep their ordinary code too, for the
# test programs that link them without it.
#
# No frame pointer, arguments pushed instead of stored into a frame reserved for the largest
# call, and 4-byte stack alignment (all Win32 asks): some 10% of the code. Pushing arguments
# rules out gcc's stack probes, so the images commit their whole stack up front (engine-images.cmake)
# and a frame larger than a page never reaches past committed memory.
#
# Sibling calls (which with pushed arguments move them into the caller's frame) and tail merging
# on the tree level (which leaves the RTL's cross-jumping less to merge) each make the engine's
# code larger with this compiler: together some 800 bytes.
set(VARNEL_ENGINE_FLAGS -Oz -fomit-frame-pointer -mno-accumulate-outgoing-args -mno-stack-arg-probe
                        -mpreferred-stack-boundary=2 -fconserve-stack -fno-inline-small-functions
                        -fno-jump-tables -fno-tree-dominator-opts -fno-tree-vrp -fno-shrink-wrap -fno-exceptions
                        -fno-rtti -ffunction-sections -fno-optimize-sibling-calls -fno-tree-tail-merge
                        -fno-asynchronous-unwind-tables -fno-unwind-tables -flto -ffat-lto-objects)
# The decoders keep what -Os does there (inlining, jump tables, the value-range and dominator
# passes, shrink-wrapping, sibling calls, tail merging): they are where the time goes.
set(VARNEL_CODEC_FLAGS ${VARNEL_ENGINE_FLAGS} -Os -finline-small-functions -fjump-tables -ftree-dominator-opts
                       -ftree-vrp -fshrink-wrap -foptimize-sibling-calls -ftree-tail-merge)
set(VARNEL_ENGINE_LINK -static -mwindows -s -Wl,--gc-sections)
# Every other program links the ordinary code of those objects: with the linker plugin it would
# see both and take their inline functions twice.
add_link_options(-fno-use-linker-plugin)
target_compile_options(varnel_format PRIVATE ${VARNEL_ENGINE_FLAGS})

include(cmake/engine-images.cmake)
# The floors of the engine (docs/floors.md), bottom to top. The tests and benchmarks link the
# floors they use; varnel_engine_core stands for the whole engine.
foreach(floor win install wizard start setup uninstall)
  add_subdirectory(${floor})
endforeach()
add_library(varnel_engine_core INTERFACE)
target_link_libraries(varnel_engine_core INTERFACE varnel_setup varnel_uninstall)
target_compile_options(varnel_unpack PRIVATE ${VARNEL_ENGINE_FLAGS})
foreach(t varnel_codecs_deflate varnel_codecs_lzma)
  target_compile_options(${t} PRIVATE ${VARNEL_CODEC_FLAGS})
endforeach()

# The images the builder chooses from, one per compression method: the setup program and the
# uninstall program, which the builder packs into the install data as UNINST.EXE.
varnel_engine_image(varnel-engine deflate varnel_setup setup/win_main.cpp)
varnel_engine_image(varnel-engine-lzma lzma varnel_setup setup/win_main.cpp)
varnel_engine_image(varnel-uninstall deflate varnel_uninstall uninstall/uninstall_main.cpp)
varnel_engine_image(varnel-uninstall-lzma lzma varnel_uninstall uninstall/uninstall_main.cpp)

if(VARNEL_TESTS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VARNEL_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(cmake/tests.cmake)
  add_subdirectory(tests/support)
  # Each Windows test program is one ctest test: every process under Wine costs a start-up.
  varnel_test(varnel-wintests
    SOURCES ${VARNEL_FORMAT_TEST_SOURCES}
            tests/windows/win32_file_test.cpp
            tests/windows/engine_fixture.cpp
            tests/windows/data_stream_test.cpp
            tests/windows/file_io_test.cpp
            tests/windows/helpers_test.cpp
            tests/windows/messages_test.cpp
            tests/windows/restart_test.cpp
            tests/windows/shell_test.cpp
            tests/windows/wow64_test.cpp
    LIBS varnel_wizard varnel_format_writer varnel-test-support)
  target_link_options(varnel-wintests PRIVATE -static)
  target_compile_definitions(varnel-wintests PRIVATE VARNEL_DEJAVU_FONT="${VARNEL_DEJAVU_FONT}")
endif()

# Windows tests of the builder's output (default dialog templates created under Wine).
include(cmake/builder-wintests.cmake)

# Benchmark (bench/extract-bench runs it; not a test).
add_executable(varnel-extract-bench bench/extract_bench.cpp)
target_compile_options(varnel-extract-bench PRIVATE -O2)
target_link_libraries(varnel-extract-bench PRIVATE varnel_install varnel_format_writer)
target_link_options(varnel-extract-bench PRIVATE -static)

# The Windows tests of the installation engine, the wizard and the uninstall program.
include(cmake/engine-install.cmake)
include(cmake/engine-wizard.cmake)
include(cmake/engine-uninstall.cmake)
include(cmake/engine-planting.cmake)
include(cmake/engine-checked.cmake)
