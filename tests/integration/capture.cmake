# The capture tests paint with Xlib and play their own sound with PulseAudio.
if(TARGET integration_ScreenCaptureTest)
  target_link_libraries(integration_ScreenCaptureTest PRIVATE PkgConfig::X11LIBS)
endif()
if(TARGET integration_AudioCaptureTest)
  target_link_libraries(integration_AudioCaptureTest PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::PULSE)
endif()
# The audio player's test records what it played with PulseAudio's simple API.
if(TARGET integration_AudioPlayerPulseTest)
  target_link_libraries(integration_AudioPlayerPulseTest PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::PULSE)
endif()
