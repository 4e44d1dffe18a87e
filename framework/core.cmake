# tess_framework_core: module convention, memory manager, happenings, OS wrapper, logging,
# save/recall images, resource locks and the message catalogue.
add_library(tess_framework_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memmgr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/happenings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/oswrap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savrcl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mcat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logctrl.cpp)
target_link_libraries(tess_framework_core PUBLIC tess_platform)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/tests.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/tests.cmake)
endif()
tess_test(framework_logctrl_test IN framework_threads_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_logctrl.cpp
          LIBS tess_framework_core THREADS)
