# tess_test(NAME SOURCES src... LIBS lib... [THREADS] [TIMEOUT seconds])
# Builds one GoogleTest executable and registers its tests with CTest.
# THREADS marks a test whose threads meet: the ThreadSanitizer build runs only those.
# TIMEOUT (default 120 s) is for tests that drive a slow simulated device through many bus accesses.
function(tess_test name)
  cmake_parse_arguments(T "THREADS" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS" ${ARGN})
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
  # Tests that share a host resource (the port mapper) take turns.
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} TIMEOUT ${T_TIMEOUT} ${lock})
endfunction()
include(GoogleTest)
