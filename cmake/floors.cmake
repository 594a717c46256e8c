# The floors (docs/floors.md): one library each, which links only floors below it. A floor's
# headers are reached as "floor/name.h" through a folder of the build tree that holds just that
# floor (a link to its source folder), given to the floor's library as a public include
# directory: a file sees the floors its library links and no other, so an include of a floor
# above does not compile.
#
# varnel_floor_includes(TARGET FOLDER [PRIVATE]): FOLDER/ (a folder of the source tree) reachable
# for TARGET, and for what links it unless PRIVATE.
function(varnel_floor_includes target folder)
  cmake_parse_arguments(F "PRIVATE" "" "" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/floors/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  if(F_PRIVATE)
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
