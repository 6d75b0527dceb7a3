# The capture tests paint with Xlib and play their own sound with PulseAudio.
if(TARGET integration_ScreenCaptureTest)
  target_link_libraries(integration_ScreenCaptureTest PRIVATE PkgConfig::X11LIBS)
endif()
if(TARGET integration_AudioCaptureTest)
  target_link_libraries(integration_AudioCaptureTest PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::PULSE)
endif()
