# Cross build for 32-bit ARM Linux with the hard-float ABI (Debian's armhf: ARMv7 with VFPv3-D16,
# Raspberry Pi 2 and later on a 32-bit system) with Debian's cross compiler; the tests run under
# qemu-user on the Pi 2's core.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOLV_CROSS_TRIPLET arm-linux-gnueabihf)
set(TOLV_CROSS_QEMU qemu-arm -cpu cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
