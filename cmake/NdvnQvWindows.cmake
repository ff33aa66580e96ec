# What only the Windows build needs, in one place: included from the top directory, before any
# target is made, when the build is for Windows (cmake/NdvnQvSystem.cmake). The rest of the
# build reads the variables set here, which are unset elsewhere.

# Debian has no Windows build of Boost's compiled libraries, and the host's would be found
# instead: only the header-only part of Boost.Date_Time is used there, from the host's
# Boost headers put alone on an include path, so that no other host header comes along.
find_path(NDVNQV_BOOST_INCLUDE_DIR boost/version.hpp PATHS /usr/include NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(NDVNQV_BOOST_HEADERS "${CMAKE_CURRENT_BINARY_DIR}/boost-headers")
file(MAKE_DIRECTORY "${NDVNQV_BOOST_HEADERS}")
file(CREATE_LINK "${NDVNQV_BOOST_INCLUDE_DIR}/boost" "${NDVNQV_BOOST_HEADERS}/boost" SYMBOLIC)
add_library(Boost::date_time INTERFACE IMPORTED)
target_include_directories(Boost::date_time SYSTEM INTERFACE "${NDVNQV_BOOST_HEADERS}")

# The DLLs use the shared C++ runtime, since std::ostream& and std::wstring cross their
# boundary; its DLLs are installed beside them. In the build tree every program and DLL
# goes to one folder with a copy of the runtime's, so each finds all it needs beside itself.
set(NDVNQV_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  file(REAL_PATH "${path}" path)
  list(APPEND NDVNQV_RUNTIME_DLLS "${path}")
endforeach()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
file(COPY ${NDVNQV_RUNTIME_DLLS} DESTINATION "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
if(NDVNQV_INSTALL)
  install(FILES ${NDVNQV_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Windows names a DLL without the lib prefix; its import library keeps it (libX.dll.a).
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# A DLL keeps its own operator new whatever the program defines, so a test program that
# replaces it links the C++ runtime into itself: the replacement then also serves the standard
# library's own allocations (string growth among them), as it does on Linux.
set(NDVNQV_OPERATOR_NEW_LINK_OPTIONS -static-libstdc++ -static-libgcc)

# The test programs run under wine, which does not read the build tree's paths as the
# program's: a DLL that a test loads is named without a directory, and found beside it.
set(NDVNQV_LOAD_LIBRARIES_BY_NAME ON)
