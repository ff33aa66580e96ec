# Warning and sanitizer settings shared by every target of the project.

# ndvnqv_target_warnings(<target>): the project's warning set, errors on request, in the
# spelling of the compiler (g++ and clang++ on every system, mingw-w64's g++ included).
function(ndvnqv_target_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
      -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
    if(NDVNQV_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    if(NDVNQV_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()

# ndvnqv_target_lock_checks(<target>): clang's check of the locks' annotations
# (platform/Mutex.h): a guarded member touched without its mutex, or a mutex left held, is a
# warning, and with warnings as errors an error. For the product's code; tests take and let
# go of locks by hand on purpose.
function(ndvnqv_target_lock_checks target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()

# A sanitizer build instruments everything the project compiles, libraries included, so the
# settings go on the whole directory tree rather than on single targets.
if(NOT NDVNQV_SANITIZE STREQUAL "" AND NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  message(FATAL_ERROR "NDVNQV_SANITIZE needs g++ or clang++, not ${CMAKE_CXX_COMPILER_ID}")
endif()
if(NDVNQV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(NDVNQV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread -fno-sanitize-recover=all)
elseif(NDVNQV_SANITIZE STREQUAL "fuzzer")
  # Coverage for libFuzzer in every object; only a fuzzer's own link adds -fsanitize=fuzzer,
  # which brings libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(NOT NDVNQV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NDVNQV_SANITIZE must be empty, 'address', 'thread' or 'fuzzer', not '${NDVNQV_SANITIZE}'")
endif()
