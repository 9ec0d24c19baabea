# hidbench_include_root(TARGET): what links TARGET may include the headers of TARGET's own
# folder, by their path under src/ ("link/frame.h"), and nothing else of src/. The root is
# a folder of the build holding one link, the folder's path -> its sources; so an include
# of a folder that a target does not link fails to compile.
function(hidbench_include_root target)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^\\.\\." OR folder STREQUAL "")
    message(FATAL_ERROR "${target}: ${CMAKE_CURRENT_SOURCE_DIR} is not a folder under src/")
  endif()
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# hidbench_library(NAME SOURCES ... [DEPS ...]): a static library of the folder's sources,
# which gives its folder's headers to what links it.
function(hidbench_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "${name}: no SOURCES")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  hidbench_include_root(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
