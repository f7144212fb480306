# Build switches that reach every target of the project, the ones added later included: they go
# in as directory-wide compile and link options before the first target is made.
#
#   VQRLOG_WERROR    warnings are errors (CI turns it on; a new warning fails the build there)
#   VQRLOG_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer; any finding ends the
#                    program with a report, so a test that trips one fails

option(VQRLOG_WERROR "Treat compiler warnings as errors" OFF)
option(VQRLOG_SANITIZE "Build with the address and undefined-behaviour sanitizers" OFF)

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
