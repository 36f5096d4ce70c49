# A build for the Debian package (-DKV_PACKAGE=ON): Debian's hardening flags from
# dpkg-buildflags, and the packaging tools checked before anything is built. Included by the
# top CMakeLists.txt before any target.
#
# DEB_BUILD_MAINT_OPTIONS in the environment is honoured; without it every hardening
# feature is asked for (bindnow is not among dpkg-buildflags' defaults).

find_program(KV_DPKG_BUILDFLAGS dpkg-buildflags)
find_program(KV_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KV_FILE file)
foreach(tool KV_DPKG_BUILDFLAGS KV_DPKG_SHLIBDEPS KV_FILE)
  if(NOT ${tool})
    message(FATAL_ERROR "A package build needs dpkg-buildflags, dpkg-shlibdeps and file: "
                        "apt-get install dpkg-dev file")
  endif()
endforeach()

if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(kv_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
  set(kv_maint_options "hardening=+all")
endif()
foreach(var CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${kv_maint_options}"
            ${KV_DPKG_BUILDFLAGS} --get ${var}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    OUTPUT_VARIABLE kv_${var} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${kv_CPPFLAGS} ${kv_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${kv_LDFLAGS}")
message(STATUS "Package build flags: ${kv_CPPFLAGS} ${kv_CXXFLAGS} / ${kv_LDFLAGS}")
