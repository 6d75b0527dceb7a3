# The main window on the X server: its tests click with QTest's helpers too.
foreach(test MainWindowX11Test SessionViewX11Test)
  if(TARGET integration_${test})
    target_link_libraries(integration_${test} PRIVATE orv_ui_qt Qt6::Test)
  endif()
endforeach()
# The tray item on an X server of its own, with a tray host.
if(TARGET integration_StatusMenuX11Test)
  target_link_libraries(integration_StatusMenuX11Test PRIVATE orv_ui_qt Qt6::Widgets)
endif()
