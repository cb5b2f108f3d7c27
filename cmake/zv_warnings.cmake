# Warnings for our own targets; third-party headers come in as SYSTEM so they stay quiet.
function(zv_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
endfunction()

# zv_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt, in name
# order, so role folders join their subsystem without editing a shared list.
macro(zv_add_subdirectories)
  file(GLOB _zv_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _zv_children)
  foreach(_zv_child ${_zv_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_zv_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_zv_child}/CMakeLists.txt)
      add_subdirectory(${_zv_child})
    endif()
  endforeach()
endmacro()

# zv_add_subsystem_library(<name>): the static library of one subsystem folder; its role
# folders add their sources with target_sources(<name> PRIVATE ...).
macro(zv_add_subsystem_library name)
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${ZV_SRC_ROOT})
  zv_target_warnings(${name})
  zv_add_subdirectories()
endmacro()
