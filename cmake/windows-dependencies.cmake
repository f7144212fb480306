# What the Windows build takes instead of Debian's Linux libraries:
#  - SQLite as the amalgamation, as on Linux (cmake/sqlite.cmake);
#  - fmt and CLI11 header-only, from Debian's headers (they hold no Linux-specific code);
#  - zlib from Debian's MinGW build (libz-mingw-w64-dev), linked statically so that the
#    programs need no zlib1.dll beside them.
# Debian's /usr/include can't go on the include path as a whole: its C library headers would
# shadow mingw's. Only the folders of those header-only libraries are linked into the build.
enable_language(RC)  # the programs' application manifests

set(host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(library IN ITEMS fmt CLI)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: install libfmt-dev and libcli11-dev")
  endif()
  file(CREATE_LINK /usr/include/${library} ${host_headers}/${library} SYMBOLIC)
endforeach()

add_library(vqrlog_fmt INTERFACE)
target_include_directories(vqrlog_fmt SYSTEM INTERFACE ${host_headers})
target_compile_definitions(vqrlog_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS vqrlog_fmt)

add_library(vqrlog_cli11 INTERFACE)
target_include_directories(vqrlog_cli11 SYSTEM INTERFACE ${host_headers})
add_library(CLI11::CLI11 ALIAS vqrlog_cli11)


set(ZLIB_USE_STATIC_LIBS ON)
