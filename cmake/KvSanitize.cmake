# Sanitizer and fuzzing builds.
#
# KV_SANITIZE=ON builds every target with AddressSanitizer and UndefinedBehaviorSanitizer. A
# finding is fatal (-fno-sanitize-recover=all, and halt_on_error in the run-time options that
# scripts/run-tests sets), so a sanitizer report fails the test run instead of scrolling by.
#
# KV_FUZZ=ON (clang only, implies nothing by itself about KV_SANITIZE) also builds the libFuzzer
# targets of tests/fuzz. Everything is then compiled with coverage instrumentation
# (-fsanitize=fuzzer-no-link), so the fuzzers are guided through the parsers' own code, and the
# fuzz programs alone link the libFuzzer driver.
option(KV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KV_FUZZ "Build the libFuzzer targets of tests/fuzz (needs clang)" OFF)

if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KV_FUZZ needs clang (libFuzzer): configure with CMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
