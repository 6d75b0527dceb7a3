# Real DNS-SD between two network namespaces, each with its own avahi-daemon. Needs root
# and iproute2; says skipped (exit 77) with the reason where the machine cannot do it.
add_executable(orv_discovery_peer ${CMAKE_CURRENT_SOURCE_DIR}/DiscoveryPeer.cpp)
target_link_libraries(orv_discovery_peer PRIVATE orv_link orv_platform_linux orv_platform_sim)
orv_warnings(orv_discovery_peer)

add_test(NAME integration/discovery/netns
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/discovery_netns.sh $<TARGET_FILE:orv_discovery_peer>)
set_tests_properties(integration/discovery/netns PROPERTIES LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 120)

# The connection probe of the program against the discovery peer, likewise.
add_test(NAME integration/probe/netns
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/probe_netns.sh $<TARGET_FILE:orvelline> $<TARGET_FILE:orv_discovery_peer>)
set_tests_properties(integration/probe/netns PROPERTIES LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 120)
