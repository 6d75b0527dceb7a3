# The main window on the X server: its test clicks with QTest's helpers too.
if(TARGET integration_MainWindowX11Test)
  target_link_libraries(integration_MainWindowX11Test PRIVATE orv_ui_qt Qt6::Test)
endif()
# The tray item on an X server of its own, with a tray host.
if(TARGET integration_StatusMenuX11Test)
  target_link_libraries(integration_StatusMenuX11Test PRIVATE orv_ui_qt Qt6::Widgets)
endif()
