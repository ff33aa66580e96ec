# Compares the dynamic symbol table of the shared library with the list of its public names.
# Usage: cmake -DLIBRARY=<.so> -DEXPECTED=<list> -DNM=<nm> -P CheckExports.cmake
execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" rows "${table}")
set(actual "")
foreach(row IN LISTS rows)
  # "<address> <type> <name>[@@<version>]"; the version node itself is an absolute symbol.
  if(row MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.*)$")
    set(type "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "@@?[A-Za-z0-9_.]+$" "" name "${CMAKE_MATCH_2}")
    if(NOT type STREQUAL "A")
      list(APPEND actual "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES actual)

file(STRINGS "${EXPECTED}" expected)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  list(JOIN missing "\n  " missingText)
  list(JOIN extra "\n  " extraText)
  message(FATAL_ERROR "export list differs\nmissing:\n  ${missingText}\nextra:\n  ${extraText}")
endif()
list(LENGTH actual count)
message(STATUS "${count} exports, exactly the public surface")
