# The main window on the X server: its test clicks with QTest's helpers too.
if(TARGET integration_MainWindowX11Test)
  target_link_libraries(integration_MainWindowX11Test PRIVATE orv_ui_qt Qt6::Test)
endif()
