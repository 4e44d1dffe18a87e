# The board-support bus, PCI configuration space and bus memory.
target_sources(tess_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bus.cpp)

tess_test(test_bus SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_bus.cpp LIBS tess_platform THREADS)
