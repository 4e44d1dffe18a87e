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

# tess_test(NAME SOURCES src... LIBS lib... [THREADS] [PORTMAPPER] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers its tests with CTest.
# THREADS marks a test whose threads meet: the ThreadSanitizer build runs only those.
# PORTMAPPER marks a test that registers with a port mapper (see TESS_PORTMAPPER_LAUNCHER).
# TIMEOUT (default 120 s) is for tests that drive a slow simulated device through many bus accesses.
function(tess_test name)
  cmake_parse_arguments(T "THREADS;PORTMAPPER" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT TESS_TESTS)
    return()
  endif()
  if(TESS_SANITIZE STREQUAL "thread" AND NOT T_THREADS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  # One precompiled GoogleTest/GoogleMock header serves every test executable.
  if(NOT TARGET tess_test_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/tess_test_pch.cpp "")
    add_library(tess_test_pch STATIC ${CMAKE_BINARY_DIR}/tess_test_pch.cpp)
    target_link_libraries(tess_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(tess_test_pch PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
      "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>")
  endif()
  target_precompile_headers(${name} REUSE_FROM tess_test_pch)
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
  if(T_PORTMAPPER)
    if(TESS_PORTMAPPER_LAUNCHER)
      # gtest_discover_tests runs the listing and every case through the target's emulator.
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${TESS_PORTMAPPER_LAUNCHER})
    else()
      set(lock ${TESS_PORTMAPPER_LOCK})
    endif()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} ${lock})
endfunction()
include(GoogleTest)
