# orbelin_warnings(target): the project's warning set, as errors with ORBELIN_WERROR.
function(orbelin_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
  if(ORBELIN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# orbelin_library(name [RECURSE] [LIBS ...] [PRIVATE_LIBS ...] [EXCLUDE file ...]): a static
# library of every .cpp file of a folder (with RECURSE, of its subfolders too), but the EXCLUDEd
# ones. LIBS are part of its interface; PRIVATE_LIBS only its sources use (their include paths do
# not reach the libraries above it).
function(orbelin_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT srcs)
    # A folder whose classes are all header-only so far.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "// This folder has no sources yet.\n")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  orbelin_warnings(${name})
endfunction()
