# The whole program on two machines (two_machines.sh): two network namespaces, each with its
# own X server, sound server, buses, avahi-daemon and home, driven from outside with xdotool
# and screenshots. Needs root; says skipped (exit 77) with the reason where it cannot run.
add_test(NAME integration/two-machines COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/two_machines.sh $<TARGET_FILE:orvelline>)
set_tests_properties(integration/two-machines PROPERTIES LABELS integration SKIP_RETURN_CODE 77 TIMEOUT 180)
