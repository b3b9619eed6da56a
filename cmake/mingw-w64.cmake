# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# compilers, which std::thread needs):
#   cmake --preset windows (or windows-release), as CMakePresets.json names it
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVELO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVELO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVELO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVELO_MINGW}-windres)

# Libraries and packages of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVELO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A Qt built for Windows (scripts/build-qt-windows.sh), when given as
# TARVELO_WINDOWS_QT, builds the window too; the tools Qt runs at build time
# (moc, rcc, uic, lrelease) are the host's own, from qt6-base-dev.
if(TARVELO_WINDOWS_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TARVELO_WINDOWS_QT})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVELO_WINDOWS_QT)

# GCC lets a caller keep values in registers that the function it calls,
# as compiled beside it, leaves alone (-fipa-ra). On Windows the linker keeps
# one copy of a template's code out of all the objects that have it, and the
# copy kept may come from an object built with other flags (Qt's, ours) that
# does use those registers: a std::mt19937 in a window test once broke Qt's
# own random numbers that way. Neither Qt (built with this file) nor Tarvelo
# relies on it.
set(CMAKE_C_FLAGS_INIT "-fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-ra")

# Every .exe stands alone: the C++ runtime and winpthreads linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The test programs run under Wine where one is installed.
find_program(TARVELO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
# Wine gets a prefix of its own inside the build folder, and no display
# (run-under-wine.sh beside this file).
if(TARVELO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/bash ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${CMAKE_BINARY_DIR}/wine-prefix ${TARVELO_WINE})
endif()
