# SQLite as the pinned amalgamation (sqlite3.c, sqlite3.h) in VQRLOG_SQLITE_AMALGAMATION,
# compiled into the programs; scripts/fetch-sqlite.sh fetches it and scripts/build.sh passes it.
# Built here with the options SQLite's authors recommend for an application that owns its
# engine, an import runs about a sixth faster than on Debian's shared library, and Linux and
# Windows run the same engine. Left empty on Linux, the build takes Debian's libsqlite3.
set(VQRLOG_SQLITE_AMALGAMATION "" CACHE PATH "Folder holding sqlite3.c and sqlite3.h")

if(NOT VQRLOG_SQLITE_AMALGAMATION)
  if(WIN32)
    message(FATAL_ERROR "VQRLOG_SQLITE_AMALGAMATION must name a folder with sqlite3.c and "
                        "sqlite3.h (scripts/fetch-sqlite.sh fetches it)")
  endif()
  message(STATUS "SQLite: Debian's shared library (no VQRLOG_SQLITE_AMALGAMATION given)")
  find_package(SQLite3 REQUIRED)
  return()
endif()
if(NOT EXISTS "${VQRLOG_SQLITE_AMALGAMATION}/sqlite3.c")
  message(FATAL_ERROR "${VQRLOG_SQLITE_AMALGAMATION} holds no sqlite3.c "
                      "(scripts/fetch-sqlite.sh fetches it)")
endif()
message(STATUS "SQLite: the amalgamation in ${VQRLOG_SQLITE_AMALGAMATION}")

enable_language(C)
add_library(vqrlog_sqlite3 STATIC ${VQRLOG_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(vqrlog_sqlite3 SYSTEM PUBLIC ${VQRLOG_SQLITE_AMALGAMATION})
# Serialized by default, as Debian builds it; the import's connections open without the
# per-connection mutex themselves. No memory statistics (a global lock on every allocation),
# no extension loading, no double-quoted strings taken as text, no deprecated calls.
target_compile_definitions(vqrlog_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_DQS=0
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_OMIT_DEPRECATED
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_LIKE_DOESNT_MATCH_BLOBS)
set_target_properties(vqrlog_sqlite3 PROPERTIES C_VISIBILITY_PRESET hidden
                                                POSITION_INDEPENDENT_CODE ON)
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(vqrlog_sqlite3 PRIVATE Threads::Threads m)
endif()
# Our sanitizers, not our warnings: the amalgamation is SQLite's code, not ours to keep quiet.
target_link_libraries(vqrlog_sqlite3 PRIVATE vqrlog_sanitizers)
add_library(SQLite::SQLite3 ALIAS vqrlog_sqlite3)
