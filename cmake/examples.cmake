# The Hello example product (examples/hello): a program and a self-registering module, each with
# a version resource, that scripts/demo packs into a setup.
function(varnel_example_version target major minor filetype description)
  set(MAJOR ${major})
  set(MINOR ${minor})
  set(FILETYPE ${filetype})
  set(DESCRIPTION ${description})
  configure_file(${CMAKE_SOURCE_DIR}/examples/hello/version.rc.in ${CMAKE_BINARY_DIR}/examples/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/examples/${target}.rc)
endfunction()

set(VARNEL_EXAMPLES_DIR "${VARNEL_BIN_DIR}/../examples/hello")
add_executable(hello WIN32 examples/hello/hello.c)
varnel_example_version(hello 1 2 VFT_APP "Hello example program")
add_library(hellocom SHARED examples/hello/hellocom.c)
varnel_example_version(hellocom 1 2 VFT_DLL "Hello self-registering module")
set_target_properties(hellocom PROPERTIES PREFIX "")
# Exported under their plain names: GetProcAddress(module, "DllRegisterServer") must find them,
# not MinGW's stdcall-decorated "DllRegisterServer@0".
target_link_options(hellocom PRIVATE -Wl,--kill-at)
foreach(t hello hellocom)
  target_link_options(${t} PRIVATE -static -s)
  set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNEL_EXAMPLES_DIR})
endforeach()
