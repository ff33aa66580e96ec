# Warning and sanitizer settings shared by every target of the project.

# ndvnqv_target_warnings(<target>): the project's warning set, errors on request.
function(ndvnqv_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
  if(NDVNQV_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A sanitizer build instruments everything the project compiles, libraries included, so the
# settings go on the whole directory tree rather than on single targets.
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
