# Helpers shared by every module of the class library.
if(WIN32)
  set(TOVRA_PLATFORM_DIR win32)
else()
  set(TOVRA_PLATFORM_DIR posix)
endif()

function(tovra_compile_options target)
  if(MSVC)
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(TOVRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(WIN32)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  endif()
endfunction()

if(TOVRA_FUZZ)
  # Every library is instrumented for coverage so the fuzzers see into it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TOVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TOVRA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(WIN32)
  # One self-contained .exe: no libstdc++, libgcc or winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# tovra_module(NAME <name> [DEPENDS <targets>...] [PLATFORM_LIBS_WIN32 ...] [PLATFORM_LIBS_POSIX ...]
#              [TEST_PROPERTIES <property> <value>...])
# Builds Tovra<name> from src/*.cpp plus the one platform folder that applies, and its test
# executable from tests/*.cpp. TEST_PROPERTIES go to every CTest entry of that executable (a
# fixture the tests need, their environment).
function(tovra_module)
  cmake_parse_arguments(M "" "NAME" "DEPENDS;WIN32_LIBS;POSIX_LIBS;TEST_LIBS;TEST_PROPERTIES" ${ARGN})
  file(GLOB portable CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  file(GLOB platform CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${TOVRA_PLATFORM_DIR}/*.cpp)
  set(target Tovra${M_NAME})
  add_library(${target} STATIC ${portable} ${platform})
  add_library(Tovra::${M_NAME} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/${TOVRA_PLATFORM_DIR})
  target_link_libraries(${target} PUBLIC ${M_DEPENDS} Threads::Threads)
  if(WIN32)
    target_link_libraries(${target} PUBLIC ${M_WIN32_LIBS})
  else()
    target_link_libraries(${target} PUBLIC ${M_POSIX_LIBS})
  endif()
  tovra_compile_options(${target})

  # libFuzzer targets for the parsers of outside input (clang only).
  if(TOVRA_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
    foreach(src ${fuzzers})
      get_filename_component(fuzz_name ${src} NAME_WE)
      add_executable(${fuzz_name} ${src})
      target_link_libraries(${fuzz_name} PRIVATE ${target})
      target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY TOVRA_FUZZERS ${fuzz_name})
    endforeach()
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    set(test_target ${M_NAME}Tests)
    add_executable(${test_target} ${tests})
    target_link_libraries(${test_target} PRIVATE ${target} ${M_TEST_LIBS} GTest::gtest_main GTest::gtest GTest::gmock)
    # The Foundation tests' helpers (such as the environment set for a scope) serve the tests of
    # every module.
    target_include_directories(${test_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                      ${CMAKE_SOURCE_DIR}/sdk/Foundation/tests)
    tovra_compile_options(${test_target})
    tovra_add_test_executable(${test_target} ${M_TEST_PROPERTIES})
  endif()
endfunction()

# Linux: one CTest entry per test case, labelled with its executable so a run can pick whole
# suites (ctest -L). Windows: one entry per executable, since every entry costs a Wine process
# start.
# Further arguments are property-value pairs for those entries.
# The tests of target find the Kerberos realm of the fixture KerberosRealm (sdk/Net) in
# TOVRA_KERBEROS_REALM_DIR. On Windows the executable's CTest entry also gets the variables under
# which Wine's Kerberos, which reads them from the environment Wine starts with, uses that realm
# and its ticket; Linux tests set them in their own process, where GSSAPI reads them.
function(tovra_use_kerberos_realm target)
  target_compile_definitions(${target} PRIVATE TOVRA_KERBEROS_REALM_DIR="${TOVRA_KERBEROS_REALM_DIR}")
  if(WIN32 AND TEST ${target})
    set_property(TEST ${target} APPEND PROPERTY ENVIRONMENT KRB5_CONFIG=${TOVRA_KERBEROS_REALM_DIR}/krb5.conf
                                                            KRB5CCNAME=FILE:${TOVRA_KERBEROS_REALM_DIR}/ccache)
  endif()
endfunction()

function(tovra_add_test_executable target)
  if(WIN32)
    add_test(NAME ${target} COMMAND ${target} --gtest_color=no)
    set_tests_properties(${target} PROPERTIES TIMEOUT 900 ${ARGN})
  else()
    include(GoogleTest)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 LABELS ${target} ${ARGN})
  endif()
endfunction()
