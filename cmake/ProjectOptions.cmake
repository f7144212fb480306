# Build switches of the project, and the INTERFACE targets that carry them. Every target of the
# project links vqrlog_options (PRIVATE), so its flags reach our own code and nothing else: the
# code of others that we build (GoogleTest from its sources in the Windows build, the SQLite
# amalgamation) compiles without our warnings, and a new warning of a newer compiler in their
# code can't fail our build.
#
#   VQRLOG_WERROR    warnings are errors (CI turns it on; a new warning fails the build there)
#   VQRLOG_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer; any finding ends the
#                    program with a report, so a test that trips one fails
#   VQRLOG_FUZZ      the fuzz targets in fuzz/ as libFuzzer programs (clang only), with both
#                    sanitizers as VQRLOG_SANITIZE builds them, and our libraries with
#                    libFuzzer's coverage instrumentation besides: one build serves the fuzz
#                    targets and the unit tests' sanitizer pass (scripts/build-fuzz.sh)
#   VQRLOG_TSAN      ThreadSanitizer, for the tests of the code that runs on two threads

option(VQRLOG_WERROR "Treat compiler warnings as errors" OFF)
option(VQRLOG_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)
option(VQRLOG_FUZZ "Build the fuzz targets with libFuzzer (clang) and both sanitizers" OFF)
option(VQRLOG_TSAN "Build with ThreadSanitizer" OFF)

# The instrumentation alone, for compiling and linking. The SQLite we compile in takes it too:
# a text we bind is read by SQLite's code when the statement steps, and only instrumented code
# notices that it was freed before.
add_library(vqrlog_sanitizers INTERFACE)
if(VQRLOG_SANITIZE OR VQRLOG_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VQRLOG_SANITIZE needs GCC or Clang")
  endif()
  # Undefined behaviour would otherwise print a line and carry on, and the test would pass.
  set(vqrlog_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
  target_compile_options(vqrlog_sanitizers INTERFACE ${vqrlog_sanitize_flags})
  target_link_options(vqrlog_sanitizers INTERFACE ${vqrlog_sanitize_flags})
endif()

add_library(vqrlog_options INTERFACE)
target_link_libraries(vqrlog_options INTERFACE vqrlog_sanitizers)
target_compile_options(vqrlog_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                -Wno-sign-conversion)
# The template's wider set: casts that say what they do, a base class that can be deleted
# through, a null pointer the optimiser sees dereferenced, a case falling into the next
# unannounced, a format that isn't a literal. C++ only: SQLite's C has its own rules.
target_compile_options(vqrlog_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast;-Wnon-virtual-dtor;-Wnull-dereference;-Wimplicit-fallthrough;-Wformat=2>)
if(VQRLOG_WERROR)
  target_compile_options(vqrlog_options INTERFACE -Werror)
endif()

if(VQRLOG_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VQRLOG_FUZZ needs clang (libFuzzer): CXX=clang++-14")
  endif()
  # fuzzer-no-link: coverage for libFuzzer in our libraries, which the fuzz targets run; the
  # targets add it to their own code and link libFuzzer itself. The test programs and the
  # SQLite we compile in go without it: no fuzzer runs them, and it slows their build. The
  # test programs link without libFuzzer: the sanitizers' runtime answers the coverage calls.
  target_compile_options(vqrlog_options INTERFACE
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>:-fsanitize=fuzzer-no-link;$<$<CONFIG:Debug>:-O1>>")
endif()

if(VQRLOG_TSAN)
  if(VQRLOG_SANITIZE OR VQRLOG_FUZZ)
    message(FATAL_ERROR "VQRLOG_TSAN doesn't go with VQRLOG_SANITIZE or VQRLOG_FUZZ")
  endif()
  target_compile_options(vqrlog_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vqrlog_sanitizers INTERFACE -fsanitize=thread)
endif()
