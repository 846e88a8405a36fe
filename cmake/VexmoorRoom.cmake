# One "room" is one library: every *.cpp/*.c below its folder except the tests
# (*_test.cpp) and the fuzz targets, plus one test executable made of its
# *_test.cpp files. Globbing keeps new files from needing CMake edits.

set(VEXMOOR_WARNINGS -Wall -Wextra)
if(VEXMOOR_WERROR)
  list(APPEND VEXMOOR_WARNINGS -Werror)
endif()

# Crash reports walk stacks by frame pointers.
add_compile_options(-fno-omit-frame-pointer)

# Thousands of link steps (a test program a room, benchmarks, fuzz targets) dominate a cold build
# with the default linker; mold links the same objects many times faster.
find_program(VEXMOOR_MOLD mold)
if(VEXMOOR_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Line tables are all a test run, a sanitizer report or a backtrace needs; full debug information
# costs a quarter of the compile time. scripts/test.sh asks for them; configure without it for gdb's
# locals. (Compile options come after the build type's -g, so -g1 holds.)
option(VEXMOOR_LINE_TABLES_ONLY "Debug information as line tables only (-g1)" OFF)
if(VEXMOOR_LINE_TABLES_ONLY OR VEXMOOR_SANITIZE)
  add_compile_options(-g1)
endif()

# Debug sections compressed: a build tree (and every test that copies the
# Agent's build into a fresh install) takes a third of the disk.
add_compile_options(-gz)
add_link_options(-gz)

if(VEXMOOR_SANITIZE)
  # GCC 12 reports false "maybe uninitialized" inside the standard library
  # (std::regex, std::function) once ASan instruments optimised code.
  list(APPEND VEXMOOR_WARNINGS -Wno-maybe-uninitialized)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # -O1 as the sanitizers advise: at -O2 their instrumented code compiled a third slower, and this
  # build runs only the tests. (Compile options come after the build type's, so these hold.)
  add_compile_options(-O1)
  add_link_options(-fsanitize=address,undefined)
endif()

# The thread sanitizer cannot share a build with the address sanitizer: a tree of its own, built
# for the rooms whose threads it watches (scripts/test-tsan.sh).
if(VEXMOOR_TSAN)
  if(VEXMOOR_SANITIZE)
    message(FATAL_ERROR "VEXMOOR_TSAN and VEXMOOR_SANITIZE need separate build trees")
  endif()
  list(APPEND VEXMOOR_WARNINGS -Wno-maybe-uninitialized -Wno-tsan)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Fuzz builds: every room (and whatever else this build compiles) carries
# libFuzzer's coverage hooks, so the targets under fuzz/ are guided through
# the code they reach, and ASan/UBSan, so a fault stops the run where it is.
# Only clang has them; other compilers build as usual.
if(VEXMOOR_FUZZ_INSTRUMENT)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  else()
    message(WARNING "VEXMOOR_FUZZ_INSTRUMENT needs clang; building without fuzzing instrumentation")
  endif()
endif()

# Test files (*_test.cpp, and what lies under testdata/) are compiled with -Og: their code is
# assertions, fixtures and calls into the rooms, which keep the build type's optimisation (also
# where a test program compiles a room's source itself); optimising them fully took a third of
# each test file's compile time, and test files are most of the build. Applied to the sources of
# every target named *_tests, made by vexmoor_room or by hand, once all are defined
# (vexmoor_optimize_tests at the end of the top-level CMakeLists.txt). Source options come after
# the build type's and the directory's, so -Og holds.
set(VEXMOOR_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of the test files (empty: the build type's)")
function(vexmoor_optimize_tests dir)
  if(NOT VEXMOOR_TEST_OPTIMIZE)
    return()
  endif()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS _targets)
    get_target_property(_type ${t} TYPE)
    if(NOT _type STREQUAL "EXECUTABLE" OR NOT t MATCHES "_tests$")
      continue()
    endif()
    get_target_property(_sources ${t} SOURCES)
    get_target_property(_source_dir ${t} SOURCE_DIR)
    foreach(f IN LISTS _sources)
      if(f MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${_source_dir} OUTPUT_VARIABLE _path)
      if(_path MATCHES "_test\\.cpp$" OR _path MATCHES "/testdata/.*\\.cpp$")
        set_property(SOURCE ${_path} TARGET_DIRECTORY ${t} APPEND PROPERTY COMPILE_OPTIONS ${VEXMOOR_TEST_OPTIMIZE})
      endif()
    endforeach()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS _subdirs)
    vexmoor_optimize_tests(${sub})
  endforeach()
endfunction()

# vexmoor_room(<target> [DEPS <targets...>] [TEST_DEPS <targets...>] [EXCLUDE <regex>]
#              [TEST_PROPERTIES <ctest properties...>])
# TEST_DEPS are linked by the room's test program only: the test support a room's tests use
# without the room's library depending on it.
function(vexmoor_room target)
  cmake_parse_arguments(ROOM "" "EXCLUDE" "DEPS;TEST_DEPS;TEST_PROPERTIES" ${ARGN})
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(_src)
  set(_tests)
  foreach(f IN LISTS _all)
    if(ROOM_EXCLUDE AND f MATCHES "${ROOM_EXCLUDE}")
      continue()
    endif()
    if(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    elseif(f MATCHES "_testmain\\.cpp$" OR f MATCHES "/testdata/")
      # helpers that only tests link
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()

  if(NOT _src)
    # A room whose code has not arrived yet still links.
    set(_src ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/Source)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VEXMOOR_WARNINGS}>)
  target_link_libraries(${target} PUBLIC ${ROOM_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VEXMOOR_ROOMS ${target})

  if(_tests)
    add_executable(${target}_tests ${_tests})
    target_compile_options(${target}_tests PRIVATE ${VEXMOOR_WARNINGS})
    # Whole archive: the rooms register their modules from static initialisers.
    target_link_libraries(${target}_tests PRIVATE
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>" ${ROOM_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE
      VEXMOOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VEXMOOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # The kill-and-recover runs make dozens of child installs of thousands of files: on a loaded
    # machine they take minutes, and the bound is there to end a hung test, not a slow one.
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 900 ${ROOM_TEST_PROPERTIES})
  endif()
endfunction()
