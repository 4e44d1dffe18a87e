# Tests whose servers register with a port mapper (VXI-11) run each in a network and mount
# namespace of its own with its own rpcbind (tools/own_portmapper.sh), so they run side by side.
# Whether this user can make such a namespace here is asked once per configure; where it cannot
# (no root and no user namespaces, or rpcbind refusing to start in one), those tests fall back to
# the host's port mapper on 127.0.0.1:111 and take turns on the resource lock "portmapper".
# TESS_PORTMAPPER_LAUNCHER is the command prefix (empty in the fallback), TESS_PORTMAPPER_LOCK the
# test properties that go with it.
set(TESS_PORTMAPPER_LAUNCHER)
set(TESS_PORTMAPPER_LOCK RESOURCE_LOCK portmapper)
if(TESS_TESTS)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tools/own_portmapper.sh --probe
                  RESULT_VARIABLE tess_probe TIMEOUT 30 OUTPUT_QUIET ERROR_QUIET)
  if(tess_probe EQUAL 0)
    get_filename_component(TESS_PORTMAPPER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/../tools/own_portmapper.sh
                           ABSOLUTE)
    set(TESS_PORTMAPPER_LOCK)
    message(STATUS "Port mapper tests: each in a namespace of its own")
  else()
    message(STATUS "Port mapper tests: on the host's port mapper, one at a time")
  endif()
endif()

# tess_test(NAME SOURCES src... LIBS lib... [THREADS] [PORTMAPPER] [PER_SUITE] [PER_CASE]
#           [TIMEOUT seconds] [SHARDS n [COST seconds]] [IN executable])
# Builds one GoogleTest executable and registers it with CTest as one test named NAME: every case
# of it runs in one process under tools/gtest_run.py, which prints a line per case and a failing
# case's output, kills a case that gives no result within TIMEOUT seconds (default 120; for tests
# that drive a slow simulated device through many bus accesses) and runs the cases after a crash
# on in a new process. One case: GTEST_FILTER=Suite.Case ctest -R '^NAME$'.
# THREADS marks a test whose threads meet: the ThreadSanitizer build builds and runs only those.
# PORTMAPPER marks a test that registers with a port mapper (see TESS_PORTMAPPER_LAUNCHER).
# PER_SUITE runs every test suite in a process of its own, for suites that each set up a whole
# program (display, tasks) that a later suite cannot set up again.
# PER_CASE registers every case as a test of its own, each in its own process (Suite.Case), for
# executables whose cases cannot yet share one.
# SHARDS n splits a long executable's cases over n tests NAME/0 .. NAME/n-1, each a process of its
# own under the runner (every n-th case, the runner's --shard), so they run side by side; one case:
# GTEST_FILTER=Suite.Case ctest -R '^NAME/' (the other shards find none). COST is the test's
# serial time (seconds, roughly; with SHARDS the whole executable's, each shard's share of it its
# CTest COST), so a fresh tree starts the long tests first, before CTest has times of its own: a
# long test without one would start behind every test that has one.
# IN executable builds NAME's sources into a test executable that other tests of the same
# directory share (they link the same libraries and see the same static initialisers; the
# executable links all its tests' libraries and objects once). NAME stays a CTest
# test (or shards) of its own and its own process: the runner runs only the cases defined in NAME's
# own sources (--sources). When the shared executable is linked, the runner checks that each of its
# cases belongs to exactly one of its tests (--check-groups), so that none is lost or run twice.
# Later settings of the test's target name the shared executable. Not with PER_CASE.
function(tess_test name)
  cmake_parse_arguments(T "THREADS;PORTMAPPER;PER_SUITE;PER_CASE" "RESOURCE_LOCK;TIMEOUT;SHARDS;COST;IN"
                        "SOURCES;LIBS" ${ARGN})
  if(NOT TESS_TESTS)
    return()
  endif()
  if(TESS_SANITIZE STREQUAL "thread" AND NOT T_THREADS)
    return()
  endif()
  if(T_IN AND T_PER_CASE)
    message(FATAL_ERROR "tess_test(${name}): PER_CASE or IN, not both")
  endif()
  set(exe ${name})
  if(T_IN)
    set(exe ${T_IN})
  endif()
  if(T_IN AND TARGET ${exe})
    get_target_property(dir ${exe} TESS_TEST_DIR)
    if(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      message(FATAL_ERROR "tess_test(${name}): ${exe} is not a shared test executable of this directory")
    endif()
    # Objects and sources that several of its tests name are built and linked once.
    get_target_property(have ${exe} SOURCES)
    set(add)
    foreach(src IN LISTS T_SOURCES)
      set(key ${src})
      if(NOT src MATCHES "^\\$<" AND NOT IS_ABSOLUTE ${src})
        get_filename_component(key ${src} ABSOLUTE)
      endif()
      get_target_property(keys ${exe} TESS_TEST_SOURCE_KEYS)
      if(NOT key IN_LIST keys)
        list(APPEND add ${src})
        set_property(TARGET ${exe} APPEND PROPERTY TESS_TEST_SOURCE_KEYS ${key})
      endif()
    endforeach()
    target_sources(${exe} PRIVATE ${add})
    get_target_property(libs ${exe} TESS_TEST_LIBS)
    foreach(lib IN LISTS T_LIBS)
      if(NOT lib IN_LIST libs)
        target_link_libraries(${exe} PRIVATE ${lib})
        set_property(TARGET ${exe} APPEND PROPERTY TESS_TEST_LIBS ${lib})
      endif()
    endforeach()
  else()
    add_executable(${exe} ${T_SOURCES})
    target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    set_property(GLOBAL APPEND PROPERTY TESS_TEST_EXECUTABLES ${exe})
    target_compile_options(${exe} PRIVATE ${TESS_TEST_SOURCE_OPTIONS})
    # One precompiled GoogleTest/GoogleMock header serves every test executable.
    if(NOT TARGET tess_test_pch)
      file(WRITE ${CMAKE_BINARY_DIR}/tess_test_pch.cpp "")
      add_library(tess_test_pch STATIC ${CMAKE_BINARY_DIR}/tess_test_pch.cpp)
      target_link_libraries(tess_test_pch PRIVATE GTest::gtest GTest::gmock)
      target_compile_options(tess_test_pch PRIVATE ${TESS_TEST_SOURCE_OPTIONS})
      target_precompile_headers(tess_test_pch PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
        "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>")
    endif()
    target_precompile_headers(${exe} REUSE_FROM tess_test_pch)
    if(T_IN)
      set_target_properties(${exe} PROPERTIES TESS_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR} TESS_TEST_GROUPS ""
                            TESS_TEST_LIBS "${T_LIBS}")
      foreach(src IN LISTS T_SOURCES)
        set(key ${src})
        if(NOT src MATCHES "^\\$<" AND NOT IS_ABSOLUTE ${src})
          get_filename_component(key ${src} ABSOLUTE)
        endif()
        set_property(TARGET ${exe} APPEND PROPERTY TESS_TEST_SOURCE_KEYS ${key})
      endforeach()
      # Its tests' sources, a line per test, written once every test has joined; a change of them
      # links again, and so checks again.
      set(groups ${CMAKE_CURRENT_BINARY_DIR}/${exe}.groups)
      file(GENERATE OUTPUT ${groups} CONTENT "$<JOIN:$<TARGET_PROPERTY:${exe},TESS_TEST_GROUPS>,\n>\n")
      set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${groups})
      add_custom_command(TARGET ${exe} POST_BUILD
        COMMAND /usr/bin/python3 ${TESS_GTEST_RUN} --check-groups ${groups} -- $<TARGET_FILE:${exe}>
        VERBATIM)
    endif()
  endif()
  # The sources whose cases are this test's, as the compiler names them: relative to the source
  # tree, or to the build tree for generated ones.
  set(sources)
  if(T_IN)
    set(own)
    foreach(src IN LISTS T_SOURCES)
      if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx|c)$")
        continue()
      endif()
      get_filename_component(path ${src} ABSOLUTE)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} NORMALIZE in_build)
      if(in_build)
        file(RELATIVE_PATH path ${CMAKE_BINARY_DIR} ${path})
      else()
        file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${path})
      endif()
      list(APPEND own ${path})
    endforeach()
    if(NOT own)
      message(FATAL_ERROR "tess_test(${name}): IN needs sources of the test's own")
    endif()
    list(JOIN own "," own)
    set_property(TARGET ${exe} APPEND PROPERTY TESS_TEST_GROUPS "${name}=${own}")
    set(sources --sources ${own})
  endif()
  if(T_THREADS)
    add_dependencies(tess_threads_tests ${exe})
  endif()
  # One label only: a list would be split into separate property names by gtest_discover_tests.
  set(label unit)
  if(T_THREADS)
    set(label threads)
  endif()
  # Tests that share a host resource take turns.
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  set(launcher)
  if(T_PORTMAPPER)
    if(TESS_PORTMAPPER_LAUNCHER)
      set(launcher ${TESS_PORTMAPPER_LAUNCHER})
    else()
      set(lock ${TESS_PORTMAPPER_LOCK})
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # `make test` runs both sanitized trees in one CTest run: the thread tree's tests carry a prefix
  # and their sanitizer's options.
  set(tname ${name})
  set(prefix)
  set(env)
  if(TESS_SANITIZE STREQUAL "thread")
    set(tname "tsan:${name}")
    set(prefix TEST_PREFIX "tsan:")
    set(env ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
  endif()
  if(T_PER_CASE AND (T_SHARDS OR T_COST))
    message(FATAL_ERROR "tess_test(${name}): PER_CASE takes neither SHARDS nor COST")
  endif()
  if(T_PER_CASE)
    # gtest_discover_tests runs the listing and every case through the target's emulator.
    if(launcher)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${launcher})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${prefix}
                         PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} ${lock} ${env})
    return()
  endif()
  set(per_suite)
  if(T_PER_SUITE)
    set(per_suite --per-suite)
  endif()
  if(T_COST AND NOT T_COST MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "tess_test(${name}): COST ${T_COST} is not a count of seconds")
  endif()
  if(T_SHARDS)
    if(NOT T_SHARDS MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "tess_test(${name}): SHARDS ${T_SHARDS} is not a count")
    endif()
    math(EXPR last "${T_SHARDS} - 1")
    set(cost)
    if(T_COST)
      math(EXPR share "(${T_COST} + ${T_SHARDS} - 1) / ${T_SHARDS}")
      set(cost COST ${share})
    endif()
    foreach(i RANGE ${last})
      # The runner's watchdog bounds every case; CTest's time-out only backs it up.
      add_test(NAME ${tname}/${i}
               COMMAND /usr/bin/python3 ${TESS_GTEST_RUN} --case-timeout ${T_TIMEOUT} --shard ${i}/${T_SHARDS}
                       ${per_suite} ${sources} -- ${launcher} $<TARGET_FILE:${exe}>)
      set_tests_properties(${tname}/${i} PROPERTIES LABELS ${label} TIMEOUT ${TESS_TEST_BACKSTOP} ${lock} ${cost}
                           ${env})
    endforeach()
    return()
  endif()
  set(cost)
  if(T_COST)
    set(cost COST ${T_COST})
  endif()
  # The runner's watchdog bounds every case; CTest's time-out only backs it up.
  add_test(NAME ${tname}
           COMMAND /usr/bin/python3 ${TESS_GTEST_RUN} --case-timeout ${T_TIMEOUT} ${per_suite} ${sources} --
                   ${launcher} $<TARGET_FILE:${exe}>)
  set_tests_properties(${tname} PROPERTIES LABELS ${label} TIMEOUT ${TESS_TEST_BACKSTOP} ${lock} ${cost}
                       ${env})
endfunction()
get_filename_component(TESS_GTEST_RUN ${CMAKE_CURRENT_LIST_DIR}/../tools/gtest_run.py ABSOLUTE)
set(TESS_TEST_BACKSTOP 3000)
# Every executable of the threads tests: the ThreadSanitizer tree builds this target only.
if(TESS_TESTS AND NOT TARGET tess_threads_tests)
  add_custom_target(tess_threads_tests)
endif()
include(GoogleTest)

# tess_links_target(OUT TARGET WANTED): OUT is true when TARGET links WANTED, directly or through
# the libraries it links (each target's answer is kept).
function(tess_links_target out target wanted)
  set(key TESS_LINKS_${wanted}_${target})
  get_property(known GLOBAL PROPERTY ${key} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY ${key})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY ${key} FALSE)  # a cycle back here adds nothing
  set(answer FALSE)
  get_target_property(type ${target} TYPE)
  set(libs)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(own ${target} LINK_LIBRARIES)
    if(own)
      list(APPEND libs ${own})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND libs ${interface})
  endif()
  foreach(lib IN LISTS libs)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" lib "${lib}")
    if(lib STREQUAL wanted)
      set(answer TRUE)
      break()
    endif()
    if(TARGET ${lib} AND NOT lib MATCHES "::")
      tess_links_target(sub ${lib} ${wanted})
      if(sub)
        set(answer TRUE)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ${key} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# tess_link_table_handlers(): the generated tables name routines of the layers above them, which
# link beside the tables: every test executable that links the generated wrappers links the
# handlers they call (tess_table_handlers), and every one that links the parameter table links its
# change signals (tess_fp_group). Called once every directory has made its targets.
function(tess_link_table_handlers)
  get_property(exes GLOBAL PROPERTY TESS_TEST_EXECUTABLES)
  foreach(exe IN LISTS exes)
    tess_links_target(links ${exe} tess_wrappers)
    if(links)
      target_link_libraries(${exe} PRIVATE tess_table_handlers)
    endif()
    tess_links_target(links ${exe} tess_params)
    if(links)
      target_link_libraries(${exe} PRIVATE tess_fp_group)
    endif()
  endforeach()
endfunction()

option(TESS_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TESS_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The register map's table checks take more constant-evaluation steps than clang allows by default.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=100000000>)
endif()

# tess_fuzz_target(NAME MAIN main.cpp SOURCES src... LIBS lib... COVER lib...): with TESS_FUZZ
# (clang), the libFuzzer executable NAME of a fuzz entry: MAIN defines LLVMFuzzerTestOneInput and
# calls the entry in SOURCES; the COVER libraries (the decoders) get the fuzzer's coverage.
function(tess_fuzz_target name)
  cmake_parse_arguments(F "" "MAIN" "SOURCES;LIBS;COVER" ${ARGN})
  if(NOT TESS_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESS_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ "
                        "-DCMAKE_C_COMPILER=clang")
  endif()
  foreach(lib IN LISTS F_COVER)
    get_target_property(done ${lib} TESS_FUZZ_COVER)
    if(NOT done)
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
      set_target_properties(${lib} PROPERTIES TESS_FUZZ_COVER ON)
    endif()
  endforeach()
  add_executable(${name} ${F_MAIN} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
