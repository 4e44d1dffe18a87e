# The remote driver core (both instances) and the circular byte buffer, with their tests.
set(_dc ${CMAKE_CURRENT_LIST_DIR})
add_library(tess_drvrcore STATIC
  ${_dc}/cbuf.cpp)
target_link_libraries(tess_drvrcore PUBLIC tess_drvr tess_oslayer tess_framework_core tess_platform)
tess_test(test_drvrcore_cbuf SOURCES ${_dc}/../tests/test_cbuf.cpp LIBS tess_drvrcore THREADS)
