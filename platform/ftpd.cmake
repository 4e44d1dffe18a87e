# The FTP server library over the flash volume.
target_sources(tess_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ftpd.cpp)
# The target debug agent, which is not offered.
target_sources(tess_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wdbLib.cpp)
tess_test(test_platform_ftpd IN test_platform_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_ftpd.cpp LIBS tess_platform THREADS)
