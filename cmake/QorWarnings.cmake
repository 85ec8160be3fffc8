# Warnings for our own code; JUCE's sources get no -Werror and no extra warnings.
add_library(qor_warnings INTERFACE)
target_compile_options(qor_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>)

# Hidden visibility for everything we build; exported API names say so themselves.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
