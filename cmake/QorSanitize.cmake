# -DQOR_SANITIZE=address,undefined builds everything with those sanitizers
# (-DQOR_SANITIZE=thread for ThreadSanitizer, which runs the threaded tests).
set(QOR_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined,thread)")
if(QOR_SANITIZE)
  add_compile_options(-fsanitize=${QOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${QOR_SANITIZE})
  # clang does not announce the sanitizers as g++ does; code that adapts to
  # them (sysmem's freed-block checks, tests that cannot run under them) reads
  # the same macros under both compilers.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    if(QOR_SANITIZE MATCHES "(^|,)address(,|$)")
      add_compile_definitions(__SANITIZE_ADDRESS__=1)
    endif()
    if(QOR_SANITIZE MATCHES "(^|,)thread(,|$)")
      add_compile_definitions(__SANITIZE_THREAD__=1)
    endif()
  endif()
endif()

# Shared libraries and plug-ins are linked so that no name stays undefined.
# clang links its sanitizer runtimes into executables only, so sanitized
# shared objects built by clang leave those names to the executable.
set(QOR_LINK_NO_UNDEFINED -Wl,--no-undefined)
if(QOR_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QOR_LINK_NO_UNDEFINED "")
endif()
