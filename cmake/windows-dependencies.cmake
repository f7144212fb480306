# What the Windows build takes instead of Debian's Linux libraries:
#  - SQLite as the amalgamation (sqlite3.c, sqlite3.h) in VQRLOG_SQLITE_AMALGAMATION, compiled
#    into a static library; scripts/build-windows.sh fetches the pinned copy;
#  - fmt and CLI11 header-only, from Debian's headers (they hold no Linux-specific code).
# Debian's /usr/include can't go on the include path as a whole: its C library headers would
# shadow mingw's. Only the folders of those header-only libraries are linked into the build.
set(VQRLOG_SQLITE_AMALGAMATION "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h")
if(NOT EXISTS "${VQRLOG_SQLITE_AMALGAMATION}/sqlite3.c")
  message(FATAL_ERROR "VQRLOG_SQLITE_AMALGAMATION must name a folder with sqlite3.c and sqlite3.h "
                      "(scripts/build-windows.sh fetches it)")
endif()
enable_language(C)
enable_language(RC)  # the application manifest of vqrlog-import
add_library(vqrlog_sqlite3 STATIC ${VQRLOG_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(vqrlog_sqlite3 SYSTEM PUBLIC ${VQRLOG_SQLITE_AMALGAMATION})
# The same choices as Debian's build where they matter to the import; no extension loading.
target_compile_definitions(vqrlog_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                                                  SQLITE_DQS=0)
set_target_properties(vqrlog_sqlite3 PROPERTIES C_VISIBILITY_PRESET hidden)
add_library(SQLite::SQLite3 ALIAS vqrlog_sqlite3)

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

