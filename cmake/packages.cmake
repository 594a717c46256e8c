# What the build takes from the machine's Debian packages (scripts/bootstrap installs them),
# found rather than assumed. Each is a cache variable: set it to another place where the files
# live elsewhere. They are files of the host, in the cross build too.
#
# varnel_find_host(VAR FILE|PATH NAME PACKAGE [OPTIONAL] PATHS dir...): the file NAME (FILE) or
# the folder holding NAME (PATH). Missing, it stops the configure naming the package; an OPTIONAL
# one only warns, and the tests that read it skip, saying so.
function(varnel_find_host var kind name package)
  cmake_parse_arguments(F "OPTIONAL" "" "PATHS" ${ARGN})
  if(kind STREQUAL "FILE")
    find_file(${var} ${name} PATHS ${F_PATHS} NO_CMAKE_FIND_ROOT_PATH)
    set(found "${${var}}")
  else()
    find_path(${var} ${name} PATHS ${F_PATHS} NO_CMAKE_FIND_ROOT_PATH)
    set(found "${${var}}/${name}")
  endif()
  if(NOT EXISTS "${found}")
    set(text "${name} not found (Debian package ${package}: scripts/bootstrap installs it), or set ${var}")
    if(F_OPTIONAL)
      message(WARNING "${text}; the tests that read it skip")
    else()
      message(FATAL_ERROR "${text}")
    endif()
  endif()
endfunction()

# Zlib: the host's for the native build, mingw's (in the cross toolchain's root) for Windows.
find_package(ZLIB)
if(NOT ZLIB_FOUND)
  if(WIN32)
    message(FATAL_ERROR "zlib for mingw not found (Debian package libz-mingw-w64-dev: scripts/bootstrap installs it)")
  else()
    message(FATAL_ERROR "zlib not found (Debian package zlib1g-dev: scripts/bootstrap installs it)")
  endif()
endif()

if(VARNEL_TESTS)
  varnel_find_host(VARNEL_GOOGLETEST_DIR PATH googletest/src/gtest-all.cc googletest PATHS /usr/src/googletest)
  # Real inputs for the tests of font names and version resources.
  varnel_find_host(VARNEL_DEJAVU_FONT FILE DejaVuSans.ttf fonts-dejavu-core OPTIONAL
                   PATHS /usr/share/fonts/truetype/dejavu)
  if(NOT WIN32)
    varnel_find_host(VARNEL_WINE_KERNEL32 FILE kernel32.dll wine32:i386 OPTIONAL
                     PATHS /usr/lib/i386-linux-gnu/wine/i386-windows)
  endif()
endif()
