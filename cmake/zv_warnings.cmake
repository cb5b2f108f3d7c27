# Warnings for our own targets; third-party headers come in as SYSTEM so they stay quiet.
function(zv_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()

# A static library of one subsystem folder.
function(zv_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${ZV_SRC_ROOT})
  zv_target_warnings(${name})
endfunction()
