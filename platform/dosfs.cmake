# The flash translation layer and DOS file system over the "/tffs" directory device.
target_sources(tess_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dosFs.cpp ${CMAKE_CURRENT_LIST_DIR}/tffsLib.cpp)
# Drive configuration registers the board's socket and MTD.
target_link_libraries(tess_platform PUBLIC tess_board)
tess_test(test_platform_dosfs IN test_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_dosfs.cpp LIBS tess_platform)
