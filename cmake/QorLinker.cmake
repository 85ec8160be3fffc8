# mold links the many programs (tests, fuzz targets, benchmarks) several times
# faster than the default linker; used where it is installed.
include(CheckLinkerFlag)
find_program(QOR_MOLD mold)
if(QOR_MOLD)
  check_linker_flag(CXX -fuse-ld=mold QOR_HAS_MOLD)
  if(QOR_HAS_MOLD)
    add_link_options(-fuse-ld=mold)
  endif()
endif()
