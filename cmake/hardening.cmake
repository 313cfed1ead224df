# The hardening and the path mapping of every build for Linux: the compiler and linker flags a
# distribution builds its packages with, and the source and build folders kept out of the output,
# so that the program comes out the same from any folder.
#
# The flags come from dpkg-buildflags where it is installed (with all its hardening features on,
# DEB_BUILD_MAINT_OPTIONS and the other DEB_* settings of the builder still counting); every flag of
# the set below that it does not give is added, so a machine without dpkg builds the same way.
# Optimization and debug info stay the build type's choice.
#
# Fortification (checked copies and the like, and warnings on unchecked results of calls such as
# system) is for the program's own code only, through the target tolv_fortify: the tests and
# benchmarks are not shipped.
add_library(tolv_fortify INTERFACE)
option(TOLV_HARDENING "Build with the hardening flags of a distribution package" ON)
if(WIN32 OR NOT TOLV_HARDENING)
  return()
endif()

set(tolv_compile_flags)
set(tolv_link_flags)
find_program(TOLV_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(TOLV_DPKG_BUILDFLAGS)
if(TOLV_DPKG_BUILDFLAGS)
  # "+all" adds bindnow to the default set; a builder's own "hardening=-x" after it still wins.
  set(tolv_options "hardening=+all")
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    string(APPEND tolv_options " $ENV{DEB_BUILD_MAINT_OPTIONS}")
  endif()
  # A cross build takes the flags of the architecture it builds for (dpkg-buildflags gives each
  # architecture its own), named by dpkg-architecture from the compiler's multiarch triplet.
  set(tolv_host_arch)
  if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(arch)
      set(tolv_host_arch "DEB_HOST_ARCH=${arch}")
    endif()
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${tolv_options}" ${tolv_host_arch}
              ${TOLV_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "dpkg-buildflags --get ${kind} failed: using the built-in hardening flags")
      set(flags "")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Its -g and -O2 belong to the build type, and its prefix map names the folder it ran in.
    list(FILTER flags EXCLUDE REGEX "^-g[0-9]*$|^-O.*$|^-f(file|debug|macro)-prefix-map=")
    if(kind STREQUAL LDFLAGS)
      list(APPEND tolv_link_flags ${flags})
    else()
      list(APPEND tolv_compile_flags ${flags})
    endif()
  endforeach()
endif()

# The set every Linux build gets: each flag added unless dpkg-buildflags gave one of its kind (a
# distribution that fortifies at level 3 keeps its level) or the compiler does not know it (the
# control-flow protection is for x86 only).
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
function(tolv_add_flag list kind flag)
  set(flags ${${list}})
  list(FILTER flags INCLUDE REGEX "^${kind}")
  if(flags)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "TOLV_HAS${flag}" known)
  if(flag MATCHES "^-D")
    set(${known} ON)
  elseif(list STREQUAL tolv_link_flags)
    check_linker_flag(CXX "${flag}" ${known})
  else()
    check_cxx_compiler_flag("${flag}" ${known})
  endif()
  if(${known})
    list(APPEND ${list} ${flag})
    set(${list} ${${list}} PARENT_SCOPE)
  endif()
endfunction()
tolv_add_flag(tolv_compile_flags "-D_FORTIFY_SOURCE" "-D_FORTIFY_SOURCE=2")
tolv_add_flag(tolv_compile_flags "-fstack-protector" "-fstack-protector-strong")
tolv_add_flag(tolv_compile_flags "-fcf-protection" "-fcf-protection")
tolv_add_flag(tolv_link_flags "-Wl,-z,relro" "-Wl,-z,relro")
tolv_add_flag(tolv_link_flags "-Wl,-z,now" "-Wl,-z,now")

# Fortification needs the optimizer (glibc warns without it, an error under -Werror) and gets in
# the way of AddressSanitizer's own checks of the same calls.
set(tolv_fortify ${tolv_compile_flags})
list(FILTER tolv_fortify INCLUDE REGEX "_FORTIFY_SOURCE")
list(FILTER tolv_compile_flags EXCLUDE REGEX "_FORTIFY_SOURCE")
add_compile_options(${tolv_compile_flags})
if(NOT TOLV_SANITIZE AND tolv_fortify)
  # A compiler that fortifies by default would warn of the redefinition.
  target_compile_options(tolv_fortify INTERFACE "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;${tolv_fortify}>")
endif()
add_link_options(${tolv_link_flags})

# A position-independent executable, so that the system can place it anywhere.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The folders the build ran in do not reach the program (nor, through the debug info, its build
# ID): sources are named from the top of the tree, and the build folder's files as "build/...".
# The more specific build folder comes last, as the last matching map wins.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/")

list(JOIN tolv_compile_flags " " tolv_shown)
list(JOIN tolv_link_flags " " tolv_linked)
message(STATUS "Hardening: ${tolv_shown}; ${tolv_fortify} in optimized builds; links with ${tolv_linked}")
