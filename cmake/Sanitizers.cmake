# Sanitizers apply to the whole build so that every object agrees on the runtime.
if(ORV_SANITIZE)
  string(REPLACE ";" "," _orv_san "${ORV_SANITIZE}")
  add_compile_options(-fsanitize=${_orv_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_orv_san})
  if("thread" IN_LIST ORV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 warns (-Wtsan) wherever Asio's headers inline std::atomic_thread_fence, which
    # ThreadSanitizer does not model; the fences are Asio's, not ours, and its strands and
    # queues order their handlers with mutexes that TSan does see.
    add_compile_options(-Wno-tsan)
  endif()
endif()
