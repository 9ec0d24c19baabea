# SQLite for the Windows build: the same library as Debian's libsqlite3-dev, from Debian's
# own source package (scripts/debian-source.sh fetches and unpacks it, with Debian's
# patches, through apt-get source). Its amalgamation (sqlite3.c) is made here with tclsh
# and compiled with the cross compiler into a static library, once per build folder.
set(HIDBENCH_DEBIAN_SRC ${CMAKE_SOURCE_DIR}/.deps/debian-src CACHE PATH
    "Unpacked Debian source packages (scripts/debian-source.sh)")
file(GLOB sqlite_configure ${HIDBENCH_DEBIAN_SRC}/sqlite3/sqlite3-*/configure)
if(NOT sqlite_configure)
  message(FATAL_ERROR "Debian's sqlite3 source package is not in ${HIDBENCH_DEBIAN_SRC}/sqlite3: "
                      "run scripts/install-deps.sh (or scripts/debian-source.sh sqlite3)")
endif()
list(GET sqlite_configure 0 sqlite_configure)
get_filename_component(sqlite_tree ${sqlite_configure} DIRECTORY)
find_program(HIDBENCH_TCLSH NAMES tclsh tclsh8.6 REQUIRED DOC "tclsh (Debian package tcl), for SQLite's amalgamation")

set(sqlite_dir ${CMAKE_BINARY_DIR}/sqlite3)
# Configured for the build machine: the amalgamation is plain C text, the same for every
# target; only the compile below is for Windows.
add_custom_command(OUTPUT ${sqlite_dir}/sqlite3.c ${sqlite_dir}/sqlite3.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sqlite_dir}/work
  COMMAND sh -c "cd '${sqlite_dir}/work' && env -u CC -u CFLAGS TCLSH_CMD='${HIDBENCH_TCLSH}' '${sqlite_configure}' >configure.log 2>&1 && make sqlite3.c >make.log 2>&1 || { tail -20 configure.log make.log >&2; exit 1; }"
  COMMAND ${CMAKE_COMMAND} -E copy ${sqlite_dir}/work/sqlite3.c ${sqlite_dir}/work/sqlite3.h ${sqlite_dir}
  DEPENDS ${sqlite_configure}
  COMMENT "Making SQLite's amalgamation from Debian's source package (${sqlite_tree})"
  VERBATIM)

add_library(hb_sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
# Not our code: its warnings are not ours to fix.
target_compile_options(hb_sqlite3 PRIVATE -w -O2)
# A static library in one program: no extensions to load, threads kept safe.
target_compile_definitions(hb_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0
                           SQLITE_DEFAULT_FOREIGN_KEYS=1)
target_include_directories(hb_sqlite3 SYSTEM PUBLIC ${sqlite_dir})
add_library(SQLite::SQLite3 ALIAS hb_sqlite3)
