# Helpers shared by every folder of the tree.

# corvex_add_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#                    [SOURCES <files>...] [EXCLUDE_FILES <files>...])
# One library per top-level folder; its sources are the .cpp files of the
# folder and its subfolders (or SOURCES when given). Object libraries: whoever
# links one directly gets every object file, so no self-registering object is
# ever dropped.
function(corvex_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SOURCES;EXCLUDE_FILES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE_FILES)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PUBLIC corvex_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY CORVEX_LIBRARIES ${name})
endfunction()

# corvex_link_application(<target>)
# Links every library of the tree the way the application does: each object
# library directly, so all of their object files are in the program.
function(corvex_link_application target)
  get_property(libs GLOBAL PROPERTY CORVEX_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
