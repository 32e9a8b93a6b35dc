# Fails unless the shared library LIBRARY defines exactly the dynamic symbols in EXPECTED
# (a ;-list), so that nothing beyond the runtime's C interface leaks out.
execute_process(COMMAND "${NM}" -D --defined-only --format=just-symbols "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the symbols of ${LIBRARY}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
list(REMOVE_ITEM symbols "")
list(SORT symbols)
list(SORT EXPECTED)
if(NOT symbols STREQUAL EXPECTED)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${symbols}\nexpected\n  ${EXPECTED}")
endif()
