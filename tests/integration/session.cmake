# The session tool: one side of a streaming session with the real backends (the sender's
# virtual display and SourceSession, or the receiver's DisplaySession), for the end-to-end
# test here and the glass-to-glass benchmark (bench/). Not part of the program.
add_executable(orv_session_peer ${CMAKE_CURRENT_SOURCE_DIR}/SessionPeer.cpp)
target_link_libraries(orv_session_peer PRIVATE ${ORV_PROGRAM_LIBS} orv_stream_receiver_qt orv_base_qt)
orv_warnings(orv_session_peer)

# The end-to-end test runs two of them; it looks at both X servers with Xlib.
if(TARGET integration_SessionEndToEndTest)
  target_link_libraries(integration_SessionEndToEndTest PRIVATE PkgConfig::X11LIBS)
  target_compile_definitions(integration_SessionEndToEndTest
                             PRIVATE ORV_SESSION_PEER="$<TARGET_FILE:orv_session_peer>")
  add_dependencies(integration_SessionEndToEndTest orv_session_peer)
endif()
