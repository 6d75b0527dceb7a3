# The capture tests paint with Xlib and play their own sound with PulseAudio.
if(TARGET integration_ScreenCaptureTest)
  target_link_libraries(integration_ScreenCaptureTest PRIVATE PkgConfig::X11LIBS)
endif()
if(TARGET integration_AudioCaptureTest)
  target_link_libraries(integration_AudioCaptureTest PRIVATE PkgConfig::PULSE)
endif()
# The session test paints with Xlib, plays its tone with PulseAudio and decodes what it got.
if(TARGET integration_SourceSessionTest)
  target_link_libraries(integration_SourceSessionTest PRIVATE PkgConfig::X11LIBS PkgConfig::FFMPEG)
endif()
