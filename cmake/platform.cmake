# Owns the choice of the platform a build is for, made once at configure time: TOLV_PLATFORM
# (linux, windows, dos) names the entry app/main_<platform>.cpp and the device choice
# app/pick_device_<platform>.cpp; TOLV_PLATFORM_FOLDERS are the folders of platform code it adds,
# each giving the libraries of the same names (tolv_platform, tolv_file_layer) and its own
# devices; TOLV_PLATFORM_DEVICES are the device libraries that app/ links. A new platform adds a
# branch here and those files beside the others. A system with no port stops here, saying what it
# lacks, rather than failing later in a header it does not have.
include(CheckIncludeFileCXX)

if(TOLV_DOS)
  # The PC under DOS (cmake/dos-i386-m16.cmake): dos/ holds the platform, the devices, the file
  # layer, the entry's start-up code and the runtime.
  set(TOLV_PLATFORM dos)
  set(TOLV_PLATFORM_FOLDERS dos)
  set(TOLV_PLATFORM_DEVICES tolv_dos_console)
elseif(WIN32)
  set(TOLV_PLATFORM windows)
  set(TOLV_PLATFORM_FOLDERS windows)
  set(TOLV_PLATFORM_DEVICES tolv_windows_console)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # The virtual console device and the file layer use Linux's own headers; the terminal device
  # needs terminfo, which terminal/ looks for.
  foreach(header linux/kd.h linux/fs.h)
    string(MAKE_C_IDENTIFIER "TOLV_HAVE_${header}" found)
    check_include_file_cxx(${header} ${found})
    if(NOT ${found})
      message(FATAL_ERROR "TOLV_UP: <${header}> is missing: the Linux build needs the kernel's "
                          "headers (linux-libc-dev on Debian)")
    endif()
  endforeach()
  # On a 32-bit system (armhf) the file calls take 64-bit sizes, offsets and inode numbers, so
  # that a score file past 2 GiB is read and a folder on a file system with large inode numbers
  # can be listed; and the clock runs past 2038. Both are so already on a 64-bit system.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
  endif()
  set(TOLV_PLATFORM linux)
  set(TOLV_PLATFORM_FOLDERS posix terminal linux)
  set(TOLV_PLATFORM_DEVICES tolv_terminal tolv_linux_console)
else()
  message(FATAL_ERROR
    "TOLV_UP has no port to ${CMAKE_SYSTEM_NAME}: it builds for Linux, Windows and DOS. posix/ and "
    "terminal/ would serve another POSIX system, but the device choice (app/pick_device_linux.cpp) "
    "opens the Linux virtual console (linux/vcs_device.cpp: <linux/kd.h>, /dev/vcsaN) and the "
    "score file's layer (linux/file_layer.cpp) uses Linux's calls (<linux/fs.h>, <sys/xattr.h>, "
    "O_PATH, getrandom). A port to it needs its own file layer, app/pick_device_<system>.cpp, "
    "app/main_<system>.cpp and a branch in cmake/platform.cmake.")
endif()
