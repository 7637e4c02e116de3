# Cross build for armhf (arm-linux-gnueabihf-g++, libncurses-dev:armhf); the
# tests run under qemu-arm.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(VEXO_CROSS_TRIPLET arm-linux-gnueabihf)
set(VEXO_CROSS_PROCESSOR arm)
set(VEXO_CROSS_QEMU qemu-arm)
# The package's architecture.
set(VEXO_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
