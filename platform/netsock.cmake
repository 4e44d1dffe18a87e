# The socket layer's TCP options for the services.
target_sources(tess_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/netsock.cpp)
tess_test(test_platform_netsock IN test_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_netsock.cpp
  LIBS tess_platform)
