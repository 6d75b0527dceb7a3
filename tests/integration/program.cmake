# The program's command line and its normal start, run as a process of its own.
foreach(test integration_SelfTestProgramTest integration_ProgramWindowTest)
  if(TARGET ${test})
    target_compile_definitions(${test} PRIVATE ORV_PROGRAM="$<TARGET_FILE:orvelline>")
    add_dependencies(${test} orvelline)
  endif()
endforeach()
