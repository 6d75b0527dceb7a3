# The program's command line, run as a process of its own.
if(TARGET integration_SelfTestProgramTest)
  target_compile_definitions(integration_SelfTestProgramTest PRIVATE ORV_PROGRAM="$<TARGET_FILE:orvelline>")
  add_dependencies(integration_SelfTestProgramTest orvelline)
endif()
