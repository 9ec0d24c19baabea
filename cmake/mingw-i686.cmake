# Cross build for 32-bit Windows with MinGW-w64; the programs and tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(HIDBENCH_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model: with the default one std::mutex is missing and googletest does
# not compile.
set(CMAKE_C_COMPILER ${HIDBENCH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HIDBENCH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HIDBENCH_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HIDBENCH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW run-time DLLs beside the programs: libgcc, libstdc++ and winpthread go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and custom commands run the programs through Wine, in a prefix of this build
# folder, so that two build folders never share one registry.
get_filename_component(HIDBENCH_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${HIDBENCH_WINE_RUN} --prefix ${CMAKE_BINARY_DIR}/wine-prefix)
