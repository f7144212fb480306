# Build switches that reach every target of the project, the ones added later included: they go
# in as directory-wide compile and link options before the first target is made.
#
#   VQRLOG_WERROR    warnings are errors (CI turns it on; a new warning fails the build there)
#   VQRLOG_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer; any finding ends the
#                    program with a report, so a test that trips one fails
#   VQRLOG_FUZZ      the fuzz targets in fuzz/ as libFuzzer programs (clang only), with both
#                    sanitizers; the libraries get libFuzzer's coverage instrumentation
#   VQRLOG_TSAN      ThreadSanitizer, for the tests of the code that runs on two threads

option(VQRLOG_WERROR "Treat compiler warnings as errors" OFF)
option(VQRLOG_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
option(VQRLOG_FUZZ "Build the fuzz targets with libFuzzer (clang) and both sanitizers" OFF)
option(VQRLOG_TSAN "Build with ThreadSanitizer" OFF)

if(VQRLOG_WERROR)
  add_compile_options(-Werror)
endif()

if(VQRLOG_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VQRLOG_SANITIZE needs GCC or Clang")
  endif()
  # Undefined behaviour would otherwise print a line and carry on, and the test would pass.
  set(vqrlog_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
  add_compile_options(${vqrlog_sanitize_flags})
  add_link_options(${vqrlog_sanitize_flags})
endif()

if(VQRLOG_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VQRLOG_FUZZ needs clang (libFuzzer): CXX=clang++-14")
  endif()
  # fuzzer-no-link: coverage for libFuzzer in every library; the targets link libFuzzer itself.
  set(vqrlog_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${vqrlog_fuzz_flags})
  add_link_options(-fsanitize=address,undefined)
endif()

if(VQRLOG_TSAN)
  if(VQRLOG_SANITIZE OR VQRLOG_FUZZ)
    message(FATAL_ERROR "VQRLOG_TSAN doesn't go with VQRLOG_SANITIZE or VQRLOG_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
