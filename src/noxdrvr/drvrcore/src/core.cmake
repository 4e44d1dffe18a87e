# The remote driver core (both instances) and the circular byte buffer, with their tests.
set(_dc ${CMAKE_CURRENT_LIST_DIR})
add_library(tess_drvrcore STATIC
  ${_dc}/cbuf.cpp
  ${_dc}/util.cpp
  ${_dc}/open.cpp
  ${_dc}/actions.cpp
  ${_dc}/puts.cpp
  ${_dc}/gets.cpp
  ${_dc}/ctrl.cpp
  ${_dc}/spol.cpp
  ${_dc}/instances.cpp)
target_link_libraries(tess_drvrcore PUBLIC tess_drvr tess_oslayer tess_usb_trace tess_framework_core tess_platform)
tess_test(test_drvrcore_cbuf IN test_drvrcore_thread_tests SOURCES ${_dc}/../tests/test_cbuf.cpp LIBS tess_drvrcore THREADS)
tess_test(test_drvrcore SOURCES ${_dc}/../tests/test_core.cpp LIBS tess_drvrcore)
tess_test(test_drvrcore_threads IN test_drvrcore_thread_tests SOURCES ${_dc}/../tests/test_core_threads.cpp LIBS tess_drvrcore THREADS)
