# Runs a fuzz target's seed replay (the arguments after this script) and fails
# when the replay leaves an entry of its own in /dev/shm: memory-backed
# storage that nothing clears until the machine restarts.
#   cmake -DOWNER=<target> -P ReplayLeavesNoShm.cmake <program> <args...>
# A target's own entries are those whose names begin with the target's name.
# Entries of other targets, which the parallel replays create and remove
# meanwhile, are never looked at; one of its own that was there before the
# replay is not this run's.
set(shm /dev/shm)
file(GLOB before RELATIVE ${shm} ${shm}/${OWNER}*)

# The command: every argument after the script's name.
set(command)
set(first 0)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(first GREATER 0 AND i GREATER_EQUAL first)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(first EQUAL 0 AND CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")
  endif()
endforeach()
list(LENGTH command words)
if(words EQUAL 0)
  message(FATAL_ERROR "no program to run")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status)

file(GLOB after RELATIVE ${shm} ${shm}/${OWNER}*)
if(before)
  list(REMOVE_ITEM after ${before})
endif()
if(after)
  # Another build's replay of the same target may be running: its entries
  # go again within moments, a leak stays.
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
  set(left)
  foreach(entry IN LISTS after)
    if(EXISTS ${shm}/${entry})
      list(APPEND left ${entry})
    endif()
  endforeach()
  if(left)
    list(JOIN left ", " names)
    message(SEND_ERROR "${OWNER} left in ${shm}: ${names}")
  endif()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OWNER}: ${status}")
endif()
