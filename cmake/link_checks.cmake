# Link-time checks of the executables.
include_guard(GLOBAL)
include(CheckLinkerFlag)
set(TESS_NULL_REFS_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/null_refs.py)

# tess_require_defined(TARGET SYMBOL...): the linker takes each SYMBOL (mangled) from the libraries
# even where only weak references reach it, and fails the link when none defines it, so that a
# misspelt name cannot link silently. GNU ld says so with --require-defined; a linker without it
# (lld 14) gets --undefined, which pulls the definition in, and an assertion script that fails
# the link when the symbol is still undefined.
# Asked of the linker the targets use (the directory's link options choose it).
get_directory_property(tess_link_options LINK_OPTIONS)
list(JOIN tess_link_options " " CMAKE_REQUIRED_FLAGS)
check_linker_flag(CXX "LINKER:--require-defined=main" TESS_LINKER_REQUIRE_DEFINED_FLAG)
unset(CMAKE_REQUIRED_FLAGS)
unset(tess_link_options)
function(tess_require_defined target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(sym ${ARGN})
    if(TESS_LINKER_REQUIRE_DEFINED_FLAG)
      target_link_options(${target} PRIVATE "LINKER:--require-defined=${sym}")
    else()
      string(MAKE_C_IDENTIFIER "${sym}" id)
      set(script ${CMAKE_BINARY_DIR}/required_symbols/${id}.ld)
      file(CONFIGURE OUTPUT ${script}
           CONTENT "ASSERT(DEFINED(${sym}), \"required symbol ${sym} not defined\");\n")
      target_link_options(${target} PRIVATE "LINKER:--undefined=${sym}" ${script})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    endif()
  endforeach()
endfunction()

# tess_check_null_refs(TARGET [ALLOW FILE]): every link of the executable TARGET ends with
# tools/null_refs.py, which fails the build when the executable has a weak reference of the
# project that nothing defines (it would run as a null pointer) and that FILE does not list, or
# when FILE lists one that is no longer null. A change of the tool or of FILE relinks the target.
function(tess_check_null_refs target)
  cmake_parse_arguments(N "" "ALLOW" "" ${ARGN})
  get_filename_component(tool ${TESS_NULL_REFS_TOOL} ABSOLUTE)
  set(allow_args)
  set(depends ${tool})
  if(N_ALLOW)
    get_filename_component(allow ${N_ALLOW} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(allow_args --allow ${allow})
    list(APPEND depends ${allow})
  endif()
  set(nm ${CMAKE_NM})
  if(NOT nm)
    set(nm nm)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND /usr/bin/python3 ${tool} $<TARGET_FILE:${target}> --nm ${nm} ${allow_args}
                     COMMENT "Checking ${target} for weak references linked to null"
                     VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${depends})
endfunction()
