# The DOS build's package and its tests in DOSBox, in place of the Linux and Windows ones.
include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/dos/launcher)
  add_subdirectory(tests/dos/fault)
endif()
