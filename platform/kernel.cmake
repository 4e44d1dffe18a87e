# The kernel stand-in: tasks, semaphores, events, queues, interrupts, clock, files, logger,
# reboot and the debug console.
target_sources(tess_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semaphores.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msgq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interrupts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fioLib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reboot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell.cpp)
# Instances started without --data-dir (and tests that do not choose one) share this folder.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/platform.cpp PROPERTIES
  COMPILE_DEFINITIONS TESS_DEFAULT_DATA_DIR="${CMAKE_BINARY_DIR}/data")

foreach(t semaphores tasks events msgq interrupts logger)
  tess_test(test_platform_${t} IN test_platform_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_${t}.cpp
    LIBS tess_platform THREADS)
endforeach()
tess_test(test_platform_files IN test_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_files.cpp
  LIBS tess_platform)
tess_test(test_platform_reboot_shell IN test_platform_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_reboot_shell.cpp
  LIBS tess_platform THREADS)

# Serial line devices.
target_sources(tess_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tty.cpp)
tess_test(test_tty IN test_platform_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_tty.cpp LIBS tess_platform THREADS)
