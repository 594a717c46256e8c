# The images the builder puts in front of the install data, and the system DLLs they reach.
#
# The images import KERNEL32 and msvcrt only: the other system DLLs are delay-loaded from the
# system folder (start/entry.h says why). Test programs link the same engine code with the
# ordinary import libraries; a target with the property VARNEL_DELAY_LOAD gets none of them:
# the delay-import stubs that cmake/delay-import.sh writes take their place.
find_program(VARNEL_NM NAMES i686-w64-mingw32-nm REQUIRED)
set(VARNEL_SYSTEM_DLLS user32=USER32.dll gdi32=GDI32.dll advapi32=ADVAPI32.dll shell32=SHELL32.dll
                       ole32=ole32.dll comdlg32=COMDLG32.dll version=VERSION.dll)
add_library(varnel_system_imports INTERFACE)
set(delay_stubs "")
foreach(entry ${VARNEL_SYSTEM_DLLS})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 lib)
  list(GET entry 1 dll)
  find_library(VARNEL_IMPORT_${lib} NAMES lib${lib}.a REQUIRED)
  set(out ${CMAKE_BINARY_DIR}/delay-import/${lib}.s)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay-import
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/delay-import.sh ${VARNEL_NM} ${VARNEL_IMPORT_${lib}} ${dll} ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay-import.sh ${VARNEL_IMPORT_${lib}}
    COMMENT "Delay-import stubs for ${dll}")
  list(APPEND delay_stubs ${out})
  target_link_libraries(varnel_system_imports INTERFACE "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VARNEL_DELAY_LOAD>>>:${lib}>")
endforeach()
target_link_libraries(varnel_system_imports INTERFACE uuid)
enable_language(ASM)
add_library(varnel_delay_imports OBJECT ${delay_stubs} win/delay_load.cpp)
target_link_libraries(varnel_delay_imports PRIVATE varnel_win)
target_compile_options(varnel_delay_imports PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VARNEL_ENGINE_FLAGS}>)

include(cmake/engine-codes-only.cmake)

# varnel_engine_image(TARGET METHOD LIBRARY SOURCE...): one shipped image in build/bin, the
# program of the top floor's LIBRARY (and what it links), with the decoder of one compression
# method (deflate or lzma; cmake/codecs.cmake).
function(varnel_engine_image target method floor)
  # Its own entry point instead of the C runtime's start-up (which brings some 7 KiB and TLS and
  # constructor machinery the engine does not use), the delay-load helper, and a smaller
  # stand-in for a piece of the runtime (start/compact_runtime.cpp).
  add_executable(${target} WIN32 ${ARGN} ${CMAKE_SOURCE_DIR}/start/entry.cpp
                 ${CMAKE_SOURCE_DIR}/start/compact_runtime.cpp $<TARGET_OBJECTS:varnel_delay_imports>
                 $<TARGET_OBJECTS:varnel_codecs_${method}> $<TARGET_OBJECTS:varnel_readers_codes_only>)
  target_compile_options(${target} PRIVATE ${VARNEL_ENGINE_FLAGS})
  # No relocation section: the image is never loaded anywhere but at its preferred base. The
  # main thread's 1 MiB stack is committed whole: the code carries no stack probes (engine.cmake).
  target_link_options(${target} PRIVATE ${VARNEL_ENGINE_LINK} -flto -flto-partition=one -fuse-linker-plugin
                      -nostartfiles -Wl,-e,_VarnelEntry -Wl,--disable-dynamicbase -Wl,--disable-reloc-section
                      "SHELL:-Xlinker --stack=0x100000,0x100000" -T ${CMAKE_SOURCE_DIR}/cmake/engine.ld)
  target_link_libraries(${target} PRIVATE ${floor})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNEL_BIN_DIR} VARNEL_DELAY_LOAD ON
                                             LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/engine.ld)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/trim-image.sh $<TARGET_FILE:${target}>)
endfunction()
