# The stream window's test drives its Qt side on the X server.
if(TARGET integration_StreamWindowTest)
  target_link_libraries(integration_StreamWindowTest PRIVATE orv_stream_receiver_qt orv_base_qt)
endif()
