# The network stack stand-in: interface, hooks, DHCP client and resolver record.
target_sources(tess_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/netif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inetWire.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dhcpc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolvQuery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packetLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp.cpp)
tess_test(test_platform_udp IN test_platform_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_udp.cpp
  LIBS tess_platform tess_sim_lan THREADS)
tess_test(test_platform_dhcpc IN test_platform_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_dhcpc.cpp
  LIBS tess_platform tess_sim_lan THREADS)
tess_test(test_platform_inetwire IN test_platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_inetwire.cpp LIBS tess_platform)
tess_test(test_platform_resolvquery SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_resolvquery.cpp
  LIBS tess_platform tess_sim_lan THREADS)
