# Third-party libraries under one set of target names on both platforms, so that code using them
# is written once:
#
# | target             | library                                   | Linux (Debian -dev package)  | Windows (static, built by scripts/third-party/build.sh) |
# |--------------------|-------------------------------------------|------------------------------|----------------------------------------------------------|
# | trelm-dep-zlib     | zlib                                      | zlib1g-dev                   | libz.a                                                   |
# | trelm-dep-png      | libpng 1.6                                | libpng-dev                   | libpng16.a, zlib                                         |
# | trelm-dep-freetype | FreeType 2.12 with PNG and zlib           | libfreetype-dev              | libfreetype.a, libpng, zlib                              |
# | trelm-dep-harfbuzz | HarfBuzz 6 with its FreeType functions    | libharfbuzz-dev              | libharfbuzz.a, FreeType                                  |
# | trelm-dep-icu      | ICU 72 common library (ubidi, break       | libicu-dev (all of ICU's     | libicuuc.a, libicudata.a (the data trimmed to break      |
# |                    | iterators, uscript, normalisation), data  | data)                        | rules, dictionaries, normalisation, emoji properties)    |
# | trelm-dep-jpeg     | libjpeg-turbo, the libjpeg 6.2 interface  | libjpeg62-turbo-dev          | libjpeg.a (with its SIMD code)                           |
#
# Link the target of the library whose headers you include; each brings what it needs after it.
# On Windows the libraries are built at the first configure of a build tree (a few minutes) and
# then only checked; TRELM_THIRD_PARTY_CACHE (environment or cache variable) names a folder that
# several build trees share for the downloads and the built libraries.

if(WIN32)
  # The environment's value, when there is one, replaces the one the build tree has kept.
  set(trelm_cache_doc "Folder shared by build trees for the third-party downloads and builds")
  if(DEFINED ENV{TRELM_THIRD_PARTY_CACHE})
    set(TRELM_THIRD_PARTY_CACHE "$ENV{TRELM_THIRD_PARTY_CACHE}" CACHE PATH "${trelm_cache_doc}" FORCE)
  else()
    set(TRELM_THIRD_PARTY_CACHE "" CACHE PATH "${trelm_cache_doc}")
  endif()
  set(trelm_third_party_dir ${PROJECT_BINARY_DIR}/third-party)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CC=${CMAKE_C_COMPILER} CXX=${CMAKE_CXX_COMPILER}
            AR=${CMAKE_AR} RANLIB=${CMAKE_RANLIB} RC=${CMAKE_RC_COMPILER}
            TRELM_THIRD_PARTY_CACHE=${TRELM_THIRD_PARTY_CACHE}
            bash ${PROJECT_SOURCE_DIR}/scripts/third-party/build.sh ${trelm_third_party_dir}
    RESULT_VARIABLE trelm_third_party_result)
  if(NOT trelm_third_party_result EQUAL 0)
    message(FATAL_ERROR "The third-party libraries could not be built (logs in "
                        "${trelm_third_party_dir}/logs)")
  endif()
  # The build script and what it reads: a change configures (and so rebuilds) again.
  file(GLOB_RECURSE trelm_third_party_scripts ${PROJECT_SOURCE_DIR}/scripts/third-party/*)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${trelm_third_party_scripts})

  set(trelm_tp ${trelm_third_party_dir}/prefix)
  # trelm_dep_import(<target> <library file> <include dir> [<dependencies>...])
  function(trelm_dep_import target file include)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${trelm_tp}/lib/${file}
                          INTERFACE_INCLUDE_DIRECTORIES ${include}
                          INTERFACE_LINK_LIBRARIES "${ARGN}")
  endfunction()
  trelm_dep_import(trelm-dep-zlib libz.a ${trelm_tp}/include)
  trelm_dep_import(trelm-dep-png libpng16.a ${trelm_tp}/include trelm-dep-zlib)
  trelm_dep_import(trelm-dep-freetype libfreetype.a ${trelm_tp}/include/freetype2 trelm-dep-png
                   trelm-dep-zlib)
  trelm_dep_import(trelm-dep-harfbuzz libharfbuzz.a ${trelm_tp}/include/harfbuzz trelm-dep-freetype)
  trelm_dep_import(trelm-dep-icu-data libicudata.a ${trelm_tp}/include)
  trelm_dep_import(trelm-dep-icu libicuuc.a ${trelm_tp}/include trelm-dep-icu-data)
  # The configuration the library was compiled with (scripts/third-party/icu/CMakeLists.txt).
  set_target_properties(trelm-dep-icu PROPERTIES INTERFACE_COMPILE_DEFINITIONS
                        "U_STATIC_IMPLEMENTATION;U_CHARSET_IS_UTF8=1;UCONFIG_NO_FILE_IO=1")
  trelm_dep_import(trelm-dep-jpeg libjpeg.a ${trelm_tp}/include)
else()
  find_package(PkgConfig REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  pkg_check_modules(TRELM_DEP_FREETYPE REQUIRED IMPORTED_TARGET GLOBAL freetype2)
  pkg_check_modules(TRELM_DEP_HARFBUZZ REQUIRED IMPORTED_TARGET GLOBAL harfbuzz)
  pkg_check_modules(TRELM_DEP_ICU REQUIRED IMPORTED_TARGET GLOBAL icu-uc)
  foreach(dep zlib png freetype harfbuzz icu jpeg)
    add_library(trelm-dep-${dep} INTERFACE IMPORTED GLOBAL)
  endforeach()
  target_link_libraries(trelm-dep-zlib INTERFACE ZLIB::ZLIB)
  target_link_libraries(trelm-dep-png INTERFACE PNG::PNG)
  target_link_libraries(trelm-dep-freetype INTERFACE PkgConfig::TRELM_DEP_FREETYPE)
  target_link_libraries(trelm-dep-harfbuzz INTERFACE PkgConfig::TRELM_DEP_HARFBUZZ trelm-dep-freetype)
  target_link_libraries(trelm-dep-icu INTERFACE PkgConfig::TRELM_DEP_ICU)
  target_link_libraries(trelm-dep-jpeg INTERFACE JPEG::JPEG)
endif()
