# The Windows target: one static KestrovaVers.exe over the Windows API, and the unit tests'
# GoogleTest built from source for it. Included from the top-level CMakeLists.txt.
include_guard(GLOBAL)
enable_language(C RC)

set(KV_WIN32_LIBS comctl32 uxtheme shell32 ole32 oleaut32 uuid gdi32 user32 kernel32)
target_link_libraries(kv_core PUBLIC ${KV_WIN32_LIBS})
# The Windows headers: no min/max macros, the Unicode entry points, Windows 7 and later.
target_compile_definitions(kv_core PUBLIC NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE
                                          _WIN32_WINNT=0x0601 WINVER=0x0601)

add_executable(KestrovaVers WIN32 app/main.cpp platform/win32/kestrovavers.rc)
target_link_libraries(KestrovaVers PRIVATE kv_core)
target_compile_options(KestrovaVers PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KV_WARNINGS}>)
# The files that the resource script takes in.
set(KV_RC_INPUTS ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/kestrovavers.manifest
                 ${CMAKE_CURRENT_SOURCE_DIR}/dist/kestrovavers.ico)
set_source_files_properties(platform/win32/kestrovavers.rc PROPERTIES OBJECT_DEPENDS
                            "${KV_RC_INPUTS}")
# The version information: the project's version, and the holder named in the licence.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE KV_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?[0-9, -]+ " "" KV_COMPANY "${KV_COPYRIGHT}")
if(NOT KV_COPYRIGHT OR KV_COMPANY STREQUAL KV_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/kestrovavers_info.h CONTENT
"#define KV_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define KV_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define KV_VERSION_PATCH ${PROJECT_VERSION_PATCH}
#define KV_COMPANY \"${KV_COMPANY}\"
#define KV_COPYRIGHT \"${KV_COPYRIGHT}\"
")
target_include_directories(KestrovaVers PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
# Remote Desktop sessions need no compatibility shims for it.
target_link_options(KestrovaVers PRIVATE -Wl,--tsaware)

# The release .exe as it is deployed: without debug information, which goes to
# KestrovaVers.debug beside it; gdb finds that file through the link in the .exe.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_options(kv_core PRIVATE -g)
  target_compile_options(KestrovaVers PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-g>)
  add_custom_command(TARGET KestrovaVers POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug KestrovaVers.exe KestrovaVers.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=KestrovaVers.debug KestrovaVers.exe
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/KestrovaVers.debug
    VERBATIM)
endif()

# Helpers for the end-to-end tests under Wine: a program that records how it was started,
# and a probe that reads windows and controls of other processes.
add_executable(kv_wine_recorder WIN32 tests/e2e/wine/recorder.c)
add_executable(kv_wine_probe tests/e2e/wine/probe.c)
target_link_libraries(kv_wine_probe PRIVATE user32)
foreach(t kv_wine_recorder kv_wine_probe)
  target_compile_options(${t} PRIVATE ${KV_WARNINGS} -municode)
  target_link_options(${t} PRIVATE -municode)
  target_compile_definitions(${t} PRIVATE UNICODE _UNICODE)
endforeach()

if(KV_TESTS)
  # Debian ships GoogleTest as source; a Windows build of it is made here.
  set(KV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${KV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()

  # A program that runs a while and a library, beside kv_tests.exe: the destinations in use of
  # the copy's tests.
  add_executable(kv_test_program platform/win32/copy_file_test_program.c)
  add_library(kv_test_library SHARED platform/win32/copy_file_test_library.c)
  set_target_properties(kv_test_library PROPERTIES PREFIX "")
  foreach(t kv_test_program kv_test_library)
    target_compile_options(${t} PRIVATE ${KV_WARNINGS})
  endforeach()

  # kv_tests is defined after this file is read.
  function(kv_win32_tests)
    add_dependencies(kv_tests kv_test_program kv_test_library)
    add_test(NAME kv_tests COMMAND kv_tests)
  endfunction()
  cmake_language(DEFER CALL kv_win32_tests)
endif()
