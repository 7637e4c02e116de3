# What every cross build shares, from the triplet, the processor, qemu's
# name and the package's architecture the toolchain file sets before it
# includes this: Debian's cross toolchain (TRIPLET-g++), the libraries of
# that architecture installed through multiarch, the tests under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VEXO_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${VEXO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VEXO_CROSS_TRIPLET}-g++)
# find_library and find_package look in /usr/lib/TRIPLET.
set(CMAKE_LIBRARY_ARCHITECTURE ${VEXO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config answers for the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VEXO_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
# The loader and the libraries sit in the multiarch directories, where
# qemu finds them without a prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXO_CROSS_QEMU})
