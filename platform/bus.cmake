# The board-support bus, PCI configuration space and bus memory.
target_sources(tess_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/busmem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memPartLib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pci.cpp)

tess_test(test_bus IN test_platform_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_bus.cpp LIBS tess_platform THREADS)
tess_test(test_busmem IN test_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_busmem.cpp LIBS tess_platform)
# The PCI test drives simulated boards (sim core, defined later in the tree) and their lines.
tess_test(test_pci SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_pci.cpp LIBS tess_sim_core tess_platform THREADS)

# The device-control-register space.
target_sources(tess_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dcr.cpp)
tess_test(test_dcr SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_dcr.cpp LIBS tess_platform)

# The LCD-controller library.
target_sources(tess_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lcdhal.cpp)
