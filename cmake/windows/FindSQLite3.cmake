# SQLite from its amalgamation (sqlite3.c, sqlite3.h in CLEANER_SQLITE_AMALGAMATION), built as a
# static library with the engine's default options.
if(NOT TARGET SQLite::SQLite3)
  if(NOT EXISTS "${CLEANER_SQLITE_AMALGAMATION}/sqlite3.c")
    message(FATAL_ERROR "CLEANER_SQLITE_AMALGAMATION must name the folder of sqlite3.c")
  endif()
  enable_language(C)
  add_library(cleaner_sqlite3 STATIC "${CLEANER_SQLITE_AMALGAMATION}/sqlite3.c")
  target_include_directories(cleaner_sqlite3 SYSTEM PUBLIC "${CLEANER_SQLITE_AMALGAMATION}")
  # The engine's own code is not ours to hold to our warning rules.
  target_compile_options(cleaner_sqlite3 PRIVATE -w)
  add_library(SQLite::SQLite3 ALIAS cleaner_sqlite3)
endif()
set(SQLite3_FOUND TRUE)
