# -DQOR_SANITIZE=address,undefined builds everything with those sanitizers.
set(QOR_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined,thread)")
if(QOR_SANITIZE)
  add_compile_options(-fsanitize=${QOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${QOR_SANITIZE})
endif()
