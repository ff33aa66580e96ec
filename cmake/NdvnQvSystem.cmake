# The system the build is for, chosen once, from the target system: NDVNQV_SYSTEM names the
# folder of platform/ (and of the tests' system files) that the build compiles. Every
# system-specific choice of the build reads it; nothing else asks which system this is.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(NDVNQV_SYSTEM linux)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(NDVNQV_SYSTEM windows)
else()
  message(FATAL_ERROR "NdvnQvDevTools has no system layer for ${CMAKE_SYSTEM_NAME}: "
    "platform/ implements Linux (platform/linux/) and Windows (platform/windows/) only")
endif()
