# Renders the default font's built-in picture again and compares it with the
# one the library embeds.
execute_process(COMMAND ${TOOL} ${FONT} ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fallbackfont failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "the embedded picture differs from the regenerated one: ${OUT}")
endif()
