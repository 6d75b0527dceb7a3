# The connection roads between two application cores in two network namespaces, each with
# its own avahi-daemon (roads_netns.sh). Needs root and iproute2; says skipped (exit 77)
# with the reason where the machine cannot do it.
add_executable(orv_roads_peer ${CMAKE_CURRENT_SOURCE_DIR}/RoadsPeer.cpp)
target_link_libraries(orv_roads_peer PRIVATE orv_app orv_app_test_support orv_platform_linux orv_platform_sim)
orv_warnings(orv_roads_peer)

add_test(NAME integration/roads/netns
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/roads_netns.sh $<TARGET_FILE:orv_roads_peer>)
set_tests_properties(integration/roads/netns PROPERTIES LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 120)
