# Cross build for arm64 (aarch64-linux-gnu-g++, libncurses-dev:arm64); the
# tests run under qemu-aarch64.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(VEXO_CROSS_TRIPLET aarch64-linux-gnu)
set(VEXO_CROSS_PROCESSOR aarch64)
set(VEXO_CROSS_QEMU qemu-aarch64)
# The package's architecture.
set(VEXO_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)
