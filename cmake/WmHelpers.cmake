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

# wm_fuzz(<name> SOURCES ... DEPS ... [SECONDS n])
# A libFuzzer target, run by CTest for a bounded time.
function(wm_fuzz name)
  cmake_parse_arguments(A "" "SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${A_SECONDS} -timeout=10 -rss_limit_mb=2048 ${corpus})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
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
