# corvex_order_text(<target> <list>)
# A Release link of <target> lays out the functions named in <list> (one
# symbol a line, scripts/text-order.sh writes it) at the head of the code, in
# the list's order, and the rest after them. The kernel reads a program's code
# in blocks around each page it touches: with the functions that run from the
# start to the first logged-in screen side by side, that stretch touches a
# small part of the code instead of nearly all of it.
# Every build that is not Release, and a linker that refuses the layout
# script, links as before. A name the program lacks is ignored, so a stale
# list orders less well but still links.
include(CheckLinkerFlag)

function(corvex_order_text target list)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR NOT EXISTS ${list})
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} names REGEX "^[A-Za-z0-9_.$]+$")
  # One input section per function (-ffunction-sections): .text.<symbol>, or
  # .text.startup.<symbol> for the functions that run only at start, and a
  # function's cold part <symbol>.cold in .text.unlikely.<symbol>. The script
  # adds an output section before the default .text; its input sections are
  # taken before the default script's patterns see them.
  # The start files' code and the C library's static stubs (atexit) come
  # first: their sections bear no function's name.
  set(lines "    *crt1.o(.text)\n    *crtbegin*.o(.text)\n    *libc_nonshared.a:*(.text .text.*)\n")
  foreach(name IN LISTS names)
    if(name MATCHES "^(.+)[.]cold$")
      string(APPEND lines "    *(.text.unlikely.${CMAKE_MATCH_1})\n")
    else()
      string(APPEND lines "    *(.text.${name} .text.startup.${name})\n")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.text-order.ld)
  set(content "SECTIONS\n{\n  .text.ordered :\n  {\n${lines}  }\n}\nINSERT BEFORE .text;\n")
  set(old "")
  if(EXISTS ${script})
    file(READ ${script} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${script} "${content}")
  endif()
  check_linker_flag(CXX "-Wl,-T,${script}" CORVEX_LINKER_ORDERS_TEXT)
  if(CORVEX_LINKER_ORDERS_TEXT)
    target_link_options(${target} PRIVATE -Wl,-T,${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()
