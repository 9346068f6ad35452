# Helpers shared by every folder of the tree.

# The layers of the tree, bottom to top: the value type, platform, core, then
# storage and the channels side by side, modules, messaging, ui, the
# infrastructure and the application. scripts/check-layers.sh holds the table
# of which folder may include which; the libraries below follow the same order.

# corvex_add_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...]
#                    [SOURCES <files>...] [EXCLUDE_FILES <files>...])
# One library per folder; its sources are the .cpp files of the folder and its
# subfolders (or SOURCES when given). DEPS names the libraries of the layers
# below that this one uses. Object libraries: whoever links one directly gets
# every object file, so no self-registering object is ever dropped.
#
# Each library also gets a link check, <name>_links: a program made of its
# objects and those of the libraries it may use, and nothing else. A call into
# a layer above or beside it is an undefined reference there, so the build
# fails.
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

  set_property(GLOBAL PROPERTY CORVEX_DEPS_${name} "${ARG_DEPS}")
  # The link checks are made once every library is known, so a library may
  # name one defined later.
  get_property(deferred GLOBAL PROPERTY CORVEX_LINK_CHECKS_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY CORVEX_LINK_CHECKS_DEFERRED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _corvex_add_link_checks)
  endif()
endfunction()

# The libraries of ours that `name` may use, with everything they may use.
function(_corvex_libraries_below name out)
  get_property(known GLOBAL PROPERTY CORVEX_LIBRARIES)
  get_property(deps GLOBAL PROPERTY CORVEX_DEPS_${name})
  set(below "")
  foreach(dep IN LISTS deps)
    if(dep IN_LIST known)
      _corvex_libraries_below(${dep} dep_below)
      list(APPEND below ${dep} ${dep_below})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES below)
  set(${out} "${below}" PARENT_SCOPE)
endfunction()

function(_corvex_add_link_checks)
  get_property(libs GLOBAL PROPERTY CORVEX_LIBRARIES)
  foreach(lib IN LISTS libs)
    _corvex_libraries_below(${lib} below)
    add_executable(${lib}_links ${CMAKE_SOURCE_DIR}/cmake/LinkCheck.cpp)
    target_link_libraries(${lib}_links PRIVATE ${lib} ${below})
    # Only that it links matters; the program is never run. Emptied once
    # linked, it leaves the build its stamp and not a copy of every library
    # below (hundreds of megabytes each in the sanitizer builds).
    add_custom_command(TARGET ${lib}_links POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE:${lib}_links>
                       COMMAND ${CMAKE_COMMAND} -E touch $<TARGET_FILE:${lib}_links>
                       VERBATIM)
  endforeach()
endfunction()

# corvex_link_application(<target>)
# Links every library of the tree the way the application does: each object
# library directly, so all of their object files are in the program.
# The program exports its symbols: the modules it loads on demand (the web
# view's backend) take the tree from it.
# It is built with the modules it loads (corvex_add_module).
function(corvex_link_application target)
  get_property(libs GLOBAL PROPERTY CORVEX_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${libs})
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  get_property(modules GLOBAL PROPERTY CORVEX_MODULES)
  if(modules)
    add_dependencies(${target} ${modules})
  endif()
endfunction()

# corvex_export_module_symbols(<target>)
# The program exports only what its modules take from it (every name they
# leave undefined), not the whole tree: the tree's dynamic symbol table is
# megabytes that every process would map and every library's symbol lookup
# at start would pass through.
function(corvex_export_module_symbols target)
  get_property(modules GLOBAL PROPERTY CORVEX_MODULES)
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  set(files "")
  foreach(module IN LISTS modules)
    list(APPEND files $<TARGET_FILE:${module}>)
  endforeach()
  add_custom_command(
    OUTPUT ${list}
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/module-imports.sh ${CMAKE_NM} ${list} ${files}
    DEPENDS ${modules} ${CMAKE_SOURCE_DIR}/cmake/module-imports.sh
    VERBATIM)
  add_custom_target(${target}_exports DEPENDS ${list})
  add_dependencies(${target} ${target}_exports)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS OFF LINK_DEPENDS ${list})
  target_link_options(${target} PRIVATE -Wl,--dynamic-list=${list})
endfunction()

# corvex_add_module(<name> <sources>...)
# A module loaded with dlopen when first needed: it takes the tree from the
# program that loads it (which exports its symbols), so it links none of
# the tree's objects, only the libraries named for it. Every program linked
# by corvex_link_application is built with it: a dependency of an object
# library alone would not build it.
function(corvex_add_module name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE corvex_options)
  set_target_properties(${name} PROPERTIES PREFIX "")
  set_property(GLOBAL APPEND PROPERTY CORVEX_MODULES ${name})
endfunction()

# corvex_check_layers()
# Runs scripts/check-layers.sh as part of the build whenever a source file of
# the tree changes: an include across the layers fails the build.
# Links the named libraries and every library they stand on: a program that
# needs only the lower layers (a fuzzer, a checker) carries only those.
function(corvex_link_layers target)
  set(libs "")
  foreach(lib IN LISTS ARGN)
    _corvex_libraries_below(${lib} below)
    list(APPEND libs ${lib} ${below})
  endforeach()
  list(REMOVE_DUPLICATES libs)
  target_link_libraries(${target} PRIVATE ${libs})
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  # The layers load their modules when first used (an XMPP address prepared
  # by a fuzzer loads the XMPP engine): they are built with the program.
  get_property(modules GLOBAL PROPERTY CORVEX_MODULES)
  if(modules)
    add_dependencies(${target} ${modules})
  endif()
endfunction()

function(corvex_check_layers)
  file(GLOB folders LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/*)
  list(FILTER folders EXCLUDE REGEX "/(build|tests|bench|tools|cmake|scripts|resources|[.][^/]*)$")
  set(checked "")
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY ${folder})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${folder}/*.h ${folder}/*.hpp ${folder}/*.cpp
           ${folder}/*.c)
      list(APPEND checked ${found})
    endif()
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-layers.sh ${CMAKE_SOURCE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checked} ${CMAKE_SOURCE_DIR}/scripts/check-layers.sh
    COMMENT "Checking includes across the layers"
    VERBATIM)
  add_custom_target(corvex_layers ALL DEPENDS ${stamp})
endfunction()
