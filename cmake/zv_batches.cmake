# zv_batch_compile(<target> <size>): compiles the target's C++ files in batches of <size>
# (0: one batch), each batch a generated file that includes its members. A batch parses the
# shared headers once, which is most of what a build from an empty compiler cache spends.
# The generated files name their members by paths relative to themselves, so they read the
# same in every clone and the compiler cache shares their objects between clones (CMake's own
# unity files name the clone's folder). Files marked SKIP_UNITY_BUILD_INCLUSION compile on
# their own. The batches are made once the calling folder's CMakeLists.txt is done, so files
# and marks added after the call count.
function(zv_batch_compile target size)
  # A deferred call reads its arguments when it runs: they are written in now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _zv_batch_compile_now ${target} ${size})")
endfunction()

function(_zv_batch_compile_now target size)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch_dir ${binary_dir}/zv_batches)
  set(members "")
  set(index 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    get_source_file_property(own ${source} TARGET_DIRECTORY ${target}
                             SKIP_UNITY_BUILD_INCLUSION)
    if(own)
      continue()
    endif()
    list(APPEND members ${source})
    list(LENGTH members count)
    if(size GREATER 0 AND count EQUAL size)
      _zv_write_batch(${target} ${batch_dir} ${index} "${members}")
      math(EXPR index "${index} + 1")
      set(members "")
    endif()
  endforeach()
  _zv_write_batch(${target} ${batch_dir} ${index} "${members}")
endfunction()

# One batch file for <members>; a lone file stays as it is.
function(_zv_write_batch target batch_dir index members)
  list(LENGTH members count)
  if(count LESS 2)
    return()
  endif()
  set(content "// Generated: one compile for these files.\n")
  foreach(member IN LISTS members)
    file(RELATIVE_PATH relative ${batch_dir} ${member})
    string(APPEND content "#include \"${relative}\"\n")
  endforeach()
  set(batch ${batch_dir}/${target}_${index}.cpp)
  # Written only when it changes, so a configure alone rebuilds nothing.
  file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
  set_source_files_properties(${members} TARGET_DIRECTORY ${target}
                              PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch})
endfunction()
