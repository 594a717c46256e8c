# Cross build for 32-bit Windows with mingw-w64 (posix thread model: GoogleTest needs std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
find_program(VARNEL_MINGW_GXX i686-w64-mingw32-g++-posix)
find_program(VARNEL_MINGW_WINDRES i686-w64-mingw32-windres)
if(NOT VARNEL_MINGW_GXX OR NOT VARNEL_MINGW_WINDRES)
  message(FATAL_ERROR "mingw-w64 for i686 not found (Debian packages g++-mingw-w64-i686-posix and "
                      "binutils-mingw-w64-i686: scripts/bootstrap installs them)")
endif()
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# Archives of link-time-optimised objects need the compiler's plugin for their symbol index.
set(CMAKE_AR i686-w64-mingw32-gcc-ar-posix)
set(CMAKE_RANLIB i686-w64-mingw32-gcc-ranlib-posix)
# The target's headers and libraries: beside the compiler's bin folder, <prefix>/i686-w64-mingw32.
get_filename_component(mingw_prefix ${VARNEL_MINGW_GXX} DIRECTORY)
get_filename_component(mingw_prefix ${mingw_prefix} DIRECTORY)
set(CMAKE_FIND_ROOT_PATH ${mingw_prefix}/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Windows test programs run under Wine; scripts/wine-run sets up the prefix environment.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
