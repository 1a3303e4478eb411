# Build rules shared by every array support plug-in (included from
# libztarray/ and libzttpd/).
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)

# Hidden visibility and no unique symbols, so that dlclose really unloads a
# plug-in and its hooks run again on the next load.
# (Cache variables, so that zt_add_plugin sees them from any folder.)
set(zt_flags -fvisibility=hidden -fvisibility-inlines-hidden)
check_cxx_compiler_flag(-fno-gnu-unique ZT_HAVE_NO_GNU_UNIQUE)
if(ZT_HAVE_NO_GNU_UNIQUE)
  list(APPEND zt_flags -fno-gnu-unique)
endif()
set(ZT_PLUGIN_FLAGS "${zt_flags}" CACHE INTERNAL "compile flags of every plug-in")
set(ZT_PLUGIN_RUNPATH "/etc/lib:/etc/zt/slib" CACHE INTERNAL "run path of every plug-in")
set(ZT_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin.map CACHE INTERNAL "export list of every plug-in")

# Helpers shared by the plug-ins: static, hidden, linked into each one.
add_library(ztddl_util STATIC ${CMAKE_CURRENT_LIST_DIR}/common/ddl_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/common/ddl_metanode.cpp)
target_compile_options(ztddl_util PRIVATE ${ZT_PLUGIN_FLAGS})
target_include_directories(ztddl_util PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The client library only for vol_open_kind (static: volfile.o alone joins,
# hidden by each plug-in's export list).
target_link_libraries(ztddl_util PUBLIC ztscsi PRIVATE ztdev_ioctl ztvm)

# zt_add_plugin(NAME SOURCES src... [LIBS lib...])
# Builds lib<NAME>.so: linked with libztscsi (and LIBS), the run path of the
# deliverables, only vendor_info and claim_device exported.
function(zt_add_plugin name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZT_PLUGIN_FLAGS})
  target_link_libraries(${name} PRIVATE ztddl_util ztscsi ${A_LIBS})
  target_link_options(${name} PRIVATE
    "-Wl,--version-script=${ZT_PLUGIN_EXPORTS}" "-Wl,-rpath,${ZT_PLUGIN_RUNPATH}")
  if(NOT ZT_SANITIZE AND NOT ZT_FUZZ)
    # Sanitizer runtimes come from the loading program, so only plain builds
    # can insist that every symbol resolves at link time.
    target_link_options(${name} PRIVATE "-Wl,-z,defs")
  endif()
  set_target_properties(${name} PROPERTIES SKIP_BUILD_RPATH ON LINK_DEPENDS ${ZT_PLUGIN_EXPORTS})
  set_property(GLOBAL APPEND PROPERTY ZT_PLUGINS ${name})
endfunction()
