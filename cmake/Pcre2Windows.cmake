# PCRE2 for the Windows cross build. Debian has no mingw-w64 package of it, so scripts/install-deps
# unpacks Debian's pcre2 source package into a cache outside the repository, and this file
# compiles the 8-bit library from it with the cross compiler: the library's own source list with
# its generic configuration, Unicode support on, no JIT. The result is the static target
# tovra_pcre2, whose users get PCRE2_STATIC and the header.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(tovra_cache_home "$ENV{XDG_CACHE_HOME}")
else()
  set(tovra_cache_home "$ENV{HOME}/.cache")
endif()
set(TOVRA_PCRE2_SOURCE_DIR "${tovra_cache_home}/quorvan/pcre2-10.42" CACHE PATH
    "Unpacked PCRE2 sources for the Windows build (scripts/install-deps fetches them)")

set(src ${TOVRA_PCRE2_SOURCE_DIR}/src)
if(NOT EXISTS ${src}/pcre2_compile.c)
  message(FATAL_ERROR "PCRE2 sources not found in ${TOVRA_PCRE2_SOURCE_DIR}; run scripts/install-deps "
                      "or set TOVRA_PCRE2_SOURCE_DIR to an unpacked pcre2 source tree")
endif()

# The generated files go to the build tree, never into the shared source cache.
set(gen ${CMAKE_BINARY_DIR}/pcre2)
configure_file(${src}/config.h.generic ${gen}/config.h COPYONLY)
configure_file(${src}/pcre2.h.generic ${gen}/pcre2.h COPYONLY)
configure_file(${src}/pcre2_chartables.c.dist ${gen}/pcre2_chartables.c COPYONLY)

set(tovra_pcre2_sources ${gen}/pcre2_chartables.c)
# pcre2_jit_compile.c provides the JIT entry points as stubs when JIT is off; pcre2_tables.c
# includes pcre2_ucptables.c itself.
foreach(name auto_possess compile config context convert dfa_match error extuni find_bracket
             jit_compile maketables match match_data newline ord2utf pattern_info script_run
             serialize string_utils study substitute substring tables ucd valid_utf xclass)
  list(APPEND tovra_pcre2_sources ${src}/pcre2_${name}.c)
endforeach()

add_library(tovra_pcre2 STATIC ${tovra_pcre2_sources})
target_include_directories(tovra_pcre2 PRIVATE ${gen} ${src})
target_include_directories(tovra_pcre2 SYSTEM INTERFACE ${gen})
target_compile_definitions(tovra_pcre2 PRIVATE HAVE_CONFIG_H PCRE2_CODE_UNIT_WIDTH=8 SUPPORT_UNICODE HAVE_MEMMOVE
                                       PUBLIC PCRE2_STATIC)
# Third-party code: its warnings are not ours to fix.
target_compile_options(tovra_pcre2 PRIVATE -w)
