# Windows: the system libraries outside the KnownDLLs that the programs import are linked for
# delayed loading. The loader would resolve a plain import before any of our code runs, looking
# in the program's own directory first; a delayed one is loaded at its first use, after the
# program has limited the search to System32 (SetDefaultDllDirectories in WinMain).
#
# tovra_delay_load(<name>...) makes, for each name, a delay-import library from the exports of
# the toolchain's import library lib<name>.a and an imported target called <name>, so that every
# target_link_libraries(... <name>) of the tree links the delayed form.
function(tovra_delay_load)
  if(NOT WIN32)
    return()
  endif()
  find_program(TOVRA_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  find_program(TOVRA_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
  set(dir ${CMAKE_BINARY_DIR}/delayload)
  file(MAKE_DIRECTORY ${dir})
  foreach(name IN LISTS ARGN)
    find_library(import_${name} NAMES ${name} REQUIRED NO_CACHE)
    execute_process(COMMAND ${TOVRA_NM} ${import_${name}} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE " I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(JOIN imports "\n" exports)
    file(WRITE ${dir}/${name}.def "LIBRARY ${name}.dll\nEXPORTS\n${exports}\n")
    set(lib ${dir}/lib${name}_delay.a)
    execute_process(COMMAND ${TOVRA_DLLTOOL} --input-def ${dir}/${name}.def --dllname ${name}.dll
                            --output-delaylib ${lib} COMMAND_ERROR_IS_FATAL ANY)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${lib})
  endforeach()
endfunction()
