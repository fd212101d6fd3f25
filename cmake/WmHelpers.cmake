# wm_area(<name> [DEPS targets...])
# Builds every .cpp/.c under the current directory (recursively) into the
# static library wm_<name>. Adding a file needs no edit here.
function(wm_area name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(wm_${name} STATIC ${srcs})
  target_include_directories(wm_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(wm_${name} PUBLIC ${A_DEPS} Threads::Threads)
endfunction()

# wm_test(<name> SOURCES ... DEPS ... [TIMEOUT s] [NO_LEAK_CHECK])
# One GoogleTest executable, registered with CTest test by test. Leak checks
# are on under the sanitizers; NO_LEAK_CHECK turns them off for suites that
# drive Mesa or libwayland, whose drivers keep allocations past exit.
function(wm_test name)
  cmake_parse_arguments(A "NO_LEAK_CHECK" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(A_NO_LEAK_CHECK)
    list(APPEND A_SOURCES ${CMAKE_SOURCE_DIR}/cmake/asan_no_leaks.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1")
endfunction()

# wm_fuzz(<name> SOURCES ... DEPS ... [SECONDS n] [CORPUS dir] [MAX_LEN n] [RSS_MB n]
#         [NO_LEAK_CHECK])
# A libFuzzer target, run by CTest for a bounded time. It starts from its
# corpus in the tree (CORPUS, default corpus/ beside the CMake file: seed
# files and what long runs of scripts/fuzz kept) and writes new inputs to
# the build tree. A crash, a sanitizer report (undefined behaviour halts),
# a failed bs_assert (the targets make it abort), a leak, a time-out or
# more memory than RSS_MB (default 2048) fails the run. NO_LEAK_CHECK turns
# the leak check off for a target whose code under test keeps allocations
# by design. scripts/fuzz reads build-fuzz/fuzz-targets/<name> for long runs.
function(wm_fuzz name)
  cmake_parse_arguments(A "NO_LEAK_CHECK" "SECONDS;CORPUS;MAX_LEN;RSS_MB" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  if(NOT A_CORPUS)
    set(A_CORPUS corpus)
  endif()
  get_filename_component(seeds ${A_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT A_RSS_MB)
    set(A_RSS_MB 2048)
  endif()
  set(leaks 1)
  if(A_NO_LEAK_CHECK)
    set(leaks 0)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  file(MAKE_DIRECTORY ${work} ${seeds})
  set(args -timeout=10 -rss_limit_mb=${A_RSS_MB} -malloc_limit_mb=${A_RSS_MB} -detect_leaks=${leaks})
  if(A_MAX_LEN)
    list(APPEND args -max_len=${A_MAX_LEN})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${A_SECONDS} ${args}
           -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${work} ${seeds})
  set(env "ASAN_OPTIONS=detect_leaks=${leaks}" "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz ENVIRONMENT "${env}")
  list(JOIN args " " args_line)
  list(JOIN env " " env_line)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${name}
       CONTENT "binary=$<TARGET_FILE:${name}>\ncorpus=${seeds}\nargs=${args_line}\nenv=${env_line}\n")
endfunction()

# wm_bench(<name> SOURCES ... DEPS ...)
function(wm_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# Adds every sub-directory of the current one that has a CMakeLists.txt.
function(wm_add_children)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(c IN LISTS children)
    if(IS_DIRECTORY ${c} AND EXISTS ${c}/CMakeLists.txt)
      add_subdirectory(${c})
    endif()
  endforeach()
endfunction()
