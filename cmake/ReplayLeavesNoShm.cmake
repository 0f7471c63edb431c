# Runs a fuzz target's seed replay (the arguments after this script) and fails
# when the replay leaves an entry of its own in /dev/shm: memory-backed
# storage that nothing clears until the machine restarts.
#   cmake -DOWNER=<target> [-DKILLED_FIRST=ON] -P ReplayLeavesNoShm.cmake <program> <args...>
# A target's own entries are those whose names begin with the target's name.
# With KILLED_FIRST, for a target that keeps scratch files, a replay killed
# after its first input runs before: it must leave its scratch under the
# target's name (no exit handler ran), and the full replay that follows must
# remove it, as the next fuzzing run after a finding, a timeout or a kill.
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

set(dead)
if(KILLED_FIRST)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FUZZ_REPLAY_KILLED_AFTER_ONE=1 ${command}
    OUTPUT_QUIET ERROR_QUIET)
  file(GLOB dead RELATIVE ${shm} ${shm}/${OWNER}*)
  if(before)
    list(REMOVE_ITEM dead ${before})
  endif()
  if(NOT dead)
    message(FATAL_ERROR "${OWNER}: a run killed after one input left nothing named after the target in ${shm}")
  endif()
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status)

foreach(entry IN LISTS dead)
  if(EXISTS ${shm}/${entry})
    message(SEND_ERROR "${OWNER}: the next run left what a killed run made: ${shm}/${entry}")
  endif()
endforeach()

file(GLOB after RELATIVE ${shm} ${shm}/${OWNER}*)
if(before)
  list(REMOVE_ITEM after ${before})
endif()
if(dead)
  list(REMOVE_ITEM after ${dead})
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
