# mold links the many programs (tests, fuzz targets, benchmarks) several times
# faster than the default linker; used where it is installed.
include(CheckLinkerFlag)
find_program(QOR_MOLD mold)
if(QOR_MOLD)
  check_linker_flag(CXX -fuse-ld=mold QOR_HAS_MOLD)
  if(QOR_HAS_MOLD)
    add_link_options(-fuse-ld=mold)
    # A plug-in's export list names both entry points ("main", "ext_main");
    # each plug-in defines one, and mold would warn about the other.
    set(QOR_LINK_EXPORTS_LAX -Wl,--undefined-version)
  endif()
endif()
