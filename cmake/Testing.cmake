# Test helpers: one GoogleTest binary per area, and fuzz targets that run
# their seed corpus as an ordinary test unless FUZZ=ON builds them for libFuzzer.
find_package(GTest REQUIRED)

# Mesa keeps the shaders it compiled in a cache on disk. The tests give it a
# folder of the build's own: they write nothing into the user's home, and a
# run on a fresh build starts as cold as on a new machine.
# Mesa's rasteriser builds its code for each new shader and draw state
# without LLVM's optimisation passes (GALLIVM_PERF=nopt), wherever a test, or
# the game it starts, draws through GL: the tests draw small pictures with
# many states, so the passes took far more time than they saved, and they
# change how fast that code runs, not what it draws.
set(VODOV_MESA_ENV "MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/mesa-shader-cache;GALLIVM_PERF=nopt")
# The leak check leaves the dynamic thread-local areas of libraries alone
# (intercept_tls_get_addr=0): a library loaded and unloaded again (the GL
# drivers at each graphics start and end) leaves a stale record of such an
# area, on which the sanitizer's own tracer stops with a fault at the end of a
# run whose tests all passed. Without them the check looks at fewer places,
# so it can only report more, never hide a leak.
set(VODOV_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0")
set(VODOV_TEST_ENV "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;${VODOV_MESA_ENV};ASAN_OPTIONS=${VODOV_ASAN_OPTIONS};UBSAN_OPTIONS=print_stacktrace=1")
# Tests that draw through GL: SDL's offscreen driver over Mesa's EGL. Mesa's
# shader compiler allocates and frees heavily; a smaller quarantine keeps those
# areas from spending most of their time faulting in fresh pages under the
# address sanitizer (use-after-free in our code is still caught the same way).
# These areas choose the back end themselves, showing the libraries they draw
# with (SetLibraryHidden) from a start where all of them are hidden
# (VODOV_GPU=0); elsewhere the libraries are present, as for a player.
# Mesa's rasteriser draws on the test's own thread (LP_NUM_THREADS=0): the
# entries run side by side on every core already, and its tiles come out the
# same on one thread as on many, with less time spent handing them over.
set(VODOV_GPU_TEST_ENV "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;${VODOV_MESA_ENV};VODOV_GPU=0;LP_NUM_THREADS=0;ASAN_OPTIONS=${VODOV_ASAN_OPTIONS}:quarantine_size_mb=16;UBSAN_OPTIONS=print_stacktrace=1")
# The fuzz targets that draw through GL take the same environment.
set(VODOV_GPU_FUZZ_ENV "${VODOV_GPU_TEST_ENV}")

# The longest entries start first, so that a run on few cores does not end on
# one of them alone (CTest knows nothing of their length before its first run).
# The figures are seconds of a run on two cores with Mesa's cache empty; only
# their order matters.
set(VODOV_TEST_COSTS d3d11draw_compare=213 d3d9=120 d3d9model=98 d3d9draw=94 gpu_store_threed=85
  gpufilter_d3d9cases=53 d3d11shape=53 gpufilter=43 d3d11model=42 d3d9stages=40
  d3d9present=40 gpufilter_d3d9=36 save=36 data=35 archive=28 d3d9mask=28 gpurun=24 gpu_stores_small=40 gpu=25
  soundmanager_disk=23 modelcompare=23 shell=22 d3d9frame=17 gpu_store_model=15)
function(vodov_set_test_cost name)
  foreach(entry IN LISTS VODOV_TEST_COSTS)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# One precompiled header for every test program: the test framework and the
# standard headers most test sources include are parsed once for the build
# instead of once in each of some four hundred sources. The test programs
# reuse it, so they are built with the same options as this target.
add_library(vodov_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/PchAnchor.cpp)
target_link_libraries(vodov_test_pch PRIVATE GTest::gtest project_options project_warnings)
set_target_properties(vodov_test_pch PROPERTIES VODOV_TEST_CODE ON)
# The compiler takes the header only where the macros it depends on are the
# same: SDL's flags define _REENTRANT for the areas that use it, so the header
# and every test program define it too.
target_compile_definitions(vodov_test_pch PRIVATE _REENTRANT)
target_precompile_headers(vodov_test_pch PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <sstream> <string> <thread> <vector>)

# vodov_add_test(<area> SOURCES <files...> LIBS <targets...> [FILTER <gtest filter>])
# FILTER narrows the area's entry, for areas that run slow suites as entries of
# their own (vodov_add_test_entry).
function(vodov_add_test area)
  cmake_parse_arguments(T "" "FILTER" "SOURCES;LIBS" ${ARGN})
  set(target test_${area})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
    project_options project_warnings)
  set_target_properties(${target} PROPERTIES VODOV_TEST_CODE ON)
  target_precompile_headers(${target} REUSE_FROM vodov_test_pch)
  # The area's sources are compiled a few at a time as one source: the headers
  # they share and the templates they instantiate alike are compiled once.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A fixture in a source's anonymous namespace is that source's own; the
  # warning is meant for headers, and in a batch each source reads as one.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE _REENTRANT VODOV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    VODOV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # Each entry runs in a folder of its own: entries run in parallel, and the
  # game writes files such as its error log into the current folder.
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/run_${area})
  file(MAKE_DIRECTORY ${workdir})
  if(T_FILTER)
    add_test(NAME ${area} COMMAND ${target} --gtest_brief=1 --gtest_filter=${T_FILTER})
  else()
    add_test(NAME ${area} COMMAND ${target} --gtest_brief=1)
  endif()
  set_tests_properties(${area} PROPERTIES ENVIRONMENT "${VODOV_TEST_ENV}" WORKING_DIRECTORY ${workdir})
  vodov_set_test_cost(${area})
endfunction()

# vodov_add_test_entry(<area> <name> <gtest filter>): one more entry of an
# area's binary, in a working folder of its own, with the area's environment.
function(vodov_add_test_entry area name filter)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/run_${name})
  file(MAKE_DIRECTORY ${workdir})
  add_test(NAME ${name} COMMAND test_${area} --gtest_brief=1 --gtest_filter=${filter})
  get_test_property(${area} ENVIRONMENT environment)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" WORKING_DIRECTORY ${workdir})
  vodov_set_test_cost(${name})
endfunction()

# What every fuzz target shares, compiled once: the sanitizer defaults, and
# under gcc the replay driver.
if(FUZZ)
  add_library(vodov_fuzz_main OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzOptions.cpp
    ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzScratch.cpp)
else()
  add_library(vodov_fuzz_main OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzOptions.cpp
    ${PROJECT_SOURCE_DIR}/tests/fuzz/FuzzScratch.cpp ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
endif()
target_link_libraries(vodov_fuzz_main PRIVATE project_options project_warnings)
target_include_directories(vodov_fuzz_main PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(vodov_fuzz_main PROPERTIES VODOV_TEST_CODE ON)

# vodov_add_fuzz(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir> [DICT <file>] [SCRATCH]
#                [MEMORY_LIMIT_MB <n>])
# The source defines LLVMFuzzerTestOneInput. Under gcc a replay driver feeds it
# every file of the corpus; under FUZZ=ON clang's libFuzzer drives it. A
# dictionary lands beside the program as fuzz_<name>.dict, for libFuzzer's
# -dict= option. SCRATCH: the target keeps files in its scratch folder
# (tests/fuzz/FuzzScratch.h); its replay test first checks what a killed run
# leaves there. MEMORY_LIMIT_MB: an input that makes the program hold more
# than that in allocated blocks at once is a finding, in the replay and in a
# fuzzing run with the test's environment (tests/fuzz/FuzzOptions.cpp).
function(vodov_add_fuzz name)
  cmake_parse_arguments(F "SCRATCH" "CORPUS;DICT;MEMORY_LIMIT_MB" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${F_SOURCES} $<TARGET_OBJECTS:vodov_fuzz_main>)
  if(FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endif()
  target_link_libraries(${target} PRIVATE ${F_LIBS} project_options project_warnings)
  set_target_properties(${target} PROPERTIES VODOV_TEST_CODE ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(F_DICT)
    configure_file(${F_DICT} ${CMAKE_CURRENT_BINARY_DIR}/${target}.dict COPYONLY)
  endif()
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/run_fuzz_${name})
  file(MAKE_DIRECTORY ${workdir})
  # The replay runs through a check that it leaves nothing of its own in
  # /dev/shm (entries named after the target); the corpus stays the last
  # argument.
  set(killed)
  if(F_SCRATCH AND NOT FUZZ)
    set(killed -DKILLED_FIRST=ON)
  endif()
  add_test(NAME fuzz_${name} COMMAND ${CMAKE_COMMAND} -DOWNER=${target} ${killed}
    -P ${PROJECT_SOURCE_DIR}/cmake/ReplayLeavesNoShm.cmake $<TARGET_FILE:${target}> ${F_CORPUS})
  set(environment ${VODOV_TEST_ENV})
  if(F_MEMORY_LIMIT_MB)
    list(APPEND environment FUZZ_MEMORY_LIMIT_MB=${F_MEMORY_LIMIT_MB})
  endif()
  set_tests_properties(fuzz_${name} PROPERTIES ENVIRONMENT "${environment}" WORKING_DIRECTORY ${workdir})
endfunction()
