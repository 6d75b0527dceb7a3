# Sanitizers apply to the whole build so that every object agrees on the runtime.
if(ORV_SANITIZE)
  string(REPLACE ";" "," _orv_san "${ORV_SANITIZE}")
  add_compile_options(-fsanitize=${_orv_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_orv_san})
endif()
