# Cross build for 64-bit ARM Linux (Debian's arm64: Raspberry Pi 3 and later on a 64-bit system)
# with Debian's cross compiler; the tests run under qemu-user on the Pi 3's core.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOLV_CROSS_TRIPLET aarch64-linux-gnu)
set(TOLV_CROSS_QEMU qemu-aarch64 -cpu cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
