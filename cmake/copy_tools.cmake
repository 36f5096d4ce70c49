# The copy driver: one CopyFileReplacing per run, for tests/faults and bench/copy_bench.py.
# Included from the top-level CMakeLists.txt after kv_core is defined, with the unit tests.
include_guard(GLOBAL)
if(NOT WIN32)
  add_executable(kv_copy_driver ${CMAKE_CURRENT_LIST_DIR}/../tests/tools/copy_driver.cpp)
  target_link_libraries(kv_copy_driver PRIVATE kv_core)
  target_compile_options(kv_copy_driver PRIVATE ${KV_WARNINGS})
endif()
