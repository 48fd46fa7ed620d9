# Build-wide checking options, applied in this one place to every target of the tree (libraries,
# the tool, tests and benchmarks alike), because a sanitizer must instrument all of our code to be
# trusted: a library left out hides its faults and can even report false ones.
#
#   WENDRA_SANITIZE=address,undefined   AddressSanitizer (with LeakSanitizer) and UBSan; what
#                                       `make test-sanitize` builds in build-sanitize/
#   WENDRA_SANITIZE=thread              ThreadSanitizer; run with TSAN_OPTIONS naming
#                                       tests/sanitizers/tsan.supp (Qt's own uninstrumented internals)
#   WENDRA_FUZZ=ON                      clang only: coverage instrumentation for libFuzzer plus
#                                       ASan and UBSan, for the targets in tests/fuzz (`make fuzz`)
#
# Every UBSan finding stops the process (no recovery), so a test cannot pass over one.
set(WENDRA_SANITIZE "" CACHE STRING "Sanitizers for the whole tree: address,undefined or thread")
option(WENDRA_FUZZ "Build the libFuzzer targets (clang) with ASan and UBSan" OFF)

set(_wendra_sanitizers "${WENDRA_SANITIZE}")
if(WENDRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "WENDRA_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  set(_wendra_sanitizers "address,undefined")
  add_compile_options(-fsanitize=fuzzer-no-link
                      -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/tests/fuzz/coverage_ignorelist.txt)
endif()

if(_wendra_sanitizers)
  if(_wendra_sanitizers MATCHES "thread" AND _wendra_sanitizers MATCHES "address")
    message(FATAL_ERROR "WENDRA_SANITIZE: thread cannot be combined with address")
  endif()
  add_compile_options(-fsanitize=${_wendra_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_wendra_sanitizers})
  if(_wendra_sanitizers MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
