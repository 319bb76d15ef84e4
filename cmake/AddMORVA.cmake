# Helpers for the libraries of this project.

# morva_add_shared_library(<name> [EXPORT_NAME <export-name>] SOURCES <src>...)
#
# Adds the shared library <name>, and the alias MORVA::<export-name> when
# EXPORT_NAME is given, whose dynamic symbol table holds its public API only:
# the declarations that its headers mark `MORVA_EXPORT` (scheduling/Export.h),
# with the vtables and typeinfo of the marked classes, so that a client can
# derive from them and `dynamic_cast` between them. What else it defines (its
# internals, the inline functions and template instantiations it emits, the
# code of an archive linked into it) is bound inside the library: a client
# can neither call it nor replace it by a definition of its own.
#
# MLIR's TypeIDs: the ones of MLIR's own classes are defined in libMLIR and
# resolve there. A class of the library that clients also pass to
# `TypeID::get` must use MLIR's implicit TypeID, which libMLIR registers by
# name, not `MLIR_DEFINE_EXPLICIT_TYPE_ID`, whose TypeID stays internal.
# The TypeID of an operation trait (`op->hasTrait<OpTrait::...>()`) is a
# template instance of its own here, registered under the name this
# compiler gives it; when libMLIR was built by another compiler it never
# matches libMLIR's: ask a function of libMLIR instead.
#
# Configure the library as usual with target_include_directories and
# target_link_libraries on <name>. It gets a static twin for the unit tests
# (see morva_add_static_twin).
#
#   morva_add_shared_library(MORVASchedulingIR EXPORT_NAME SchedulingIR
#     SOURCES Builders.cpp TargetModel.cpp)
function(morva_add_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORT_NAME" "SOURCES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR
      "morva_add_shared_library(${name}): expected SOURCES, got '${ARGN}'")
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
  )
  if(ARG_EXPORT_NAME)
    set_target_properties(${name} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME})
    add_library(MORVA::${ARG_EXPORT_NAME} ALIAS ${name})
  endif()
  # The visibility flags reach only what is compiled here: the archives
  # linked in keep theirs, and the standard library declares its templates
  # visible, so the version script keeps the rest of the table to this
  # project's names.
  set(exports ${PROJECT_SOURCE_DIR}/cmake/morva-exports.map)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  morva_add_static_twin(${name})
endfunction()

# morva_add_static_twin(<name>)
#
# Adds <name>Static, a static library of the objects already compiled for
# <name> (nothing is compiled twice) with the same usage requirements, whose
# dependences on other libraries of this project that have a twin are
# replaced by those twins. An executable that links twins only holds one copy
# of each of this project's libraries, with all of their symbols, and still
# the shared MLIR and LLVM libraries, never a second MLIR. Not installed.
#
# The twin is made at the end of the current directory, once every
# target_link_libraries call on <name> is done.
function(morva_add_static_twin name)
  set_property(TARGET ${name} PROPERTY MORVA_STATIC_TWIN ${name}Static)
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _morva_make_static_twin [[${name}]])")
endfunction()

function(_morva_make_static_twin name)
  set(twin ${name}Static)
  # Built only for the programs that link it.
  add_library(${twin} STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${name}>)
  get_target_property(libs ${name} LINK_LIBRARIES)
  set(twinLibs "")
  foreach(lib IN LISTS libs)
    if(TARGET ${lib})
      get_target_property(libTwin ${lib} MORVA_STATIC_TWIN)
      if(libTwin)
        set(lib ${libTwin})
      endif()
    endif()
    list(APPEND twinLibs ${lib})
  endforeach()
  # The twin's users link everything that <name> links, its private
  # libraries included, since the twin's objects refer to them.
  target_link_libraries(${twin} PUBLIC ${twinLibs})
  foreach(prop INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES
               COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
    get_target_property(value ${name} INTERFACE_${prop})
    if(value)
      set_property(TARGET ${twin} APPEND PROPERTY INTERFACE_${prop} ${value})
    endif()
  endforeach()
endfunction()
