# Test harness: GoogleTest from the system natively; for the Windows cross build it is compiled
# from Debian's googletest sources. Every test program is one CTest test; cross-built programs
# run through the Wine wrapper with a prefix private to the build tree.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-exec.sh
      ${PROJECT_BINARY_DIR}/wineprefix)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()

# trelm_test(<name> SOURCES <files...> LIBS <targets...>)
function(trelm_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  trelm_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
                       ENVIRONMENT "TRELM_SOURCE_DIR=${PROJECT_SOURCE_DIR};TRELM_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
