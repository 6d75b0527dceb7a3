# The Xorg server with the dummy video driver, started once per ctest run for the tests
# that need real RandR outputs (a CRTC for each virtual display). The tests named in
# ORV_XORG_TESTS (tests/integration/CMakeLists.txt) require this fixture and find the
# server through ORV_XORG_STATE; without root or without the packages they say skipped.
set(xorg_state ${CMAKE_CURRENT_BINARY_DIR}/xorg-dummy.state)
add_test(NAME integration/xorg/start
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xorg_dummy.sh start ${xorg_state}
                 ${CMAKE_CURRENT_SOURCE_DIR}/xorg-dummy.conf)
add_test(NAME integration/xorg/stop COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/xorg_dummy.sh stop ${xorg_state})
set_tests_properties(integration/xorg/start PROPERTIES LABELS integration FIXTURES_SETUP xorg_dummy TIMEOUT 30)
set_tests_properties(integration/xorg/stop PROPERTIES LABELS integration FIXTURES_CLEANUP xorg_dummy TIMEOUT 30)
