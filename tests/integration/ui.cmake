# The main window on the X server: its test clicks with QTest's helpers too.
if(TARGET integration_MainWindowX11Test)
  target_link_libraries(integration_MainWindowX11Test PRIVATE Qt6::Test)
endif()
