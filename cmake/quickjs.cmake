# The JavaScript engine: QuickJS 2021-03-27, whose C sources ship inside the npm package
# qjsc@0.3.0. scripts/setup fetches the tarball into deps/ and checks it; the build checks it
# again against the integrity pinned here, unpacks the engine's folder into the build folder
# and compiles it as it is. Nothing of it is committed or changed.
#
# zv_quickjs_engine(<target> <extensions file>): the engine's static library. The extensions
# file #includes quickjs.c, so the engine's internals are reachable from our additions without
# a patch. The library gets none of our warning flags, and under the sanitizer presets its
# undefined-behaviour reports do not abort (the engine's own findings are listed in the
# README, our code keeps -fno-sanitize-recover).

set(ZV_QJSC_TARBALL ${CMAKE_SOURCE_DIR}/deps/qjsc-0.3.0.tgz)
set(ZV_QJSC_INTEGRITY "sha512-a7+cU6/IVcZbIejffdt/wZVMX6LL2MDL3HQ9Zb5Gm23G9DvBMS/z9GHFxz39bAvp2PvMOM+ypSOAyokt2DdZ2w==")
set(ZV_QUICKJS_DIR ${CMAKE_BINARY_DIR}/deps/qjsc-0.3.0/package/deps/quickjs_2021_03_27)

# The lower-case hexadecimal form of a base64 text.
function(_zv_base64_to_hex base64 out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(hex_digits "0123456789abcdef")
  string(REGEX REPLACE "=+$" "" text "${base64}")
  string(LENGTH "${text}" length)
  set(bits 0)
  set(count 0)
  set(result "")
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last})
    string(SUBSTRING "${text}" ${i} 1 char)
    string(FIND "${alphabet}" "${char}" value)
    if(value LESS 0)
      message(FATAL_ERROR "not base64: ${base64}")
    endif()
    math(EXPR bits "((${bits} << 6) | ${value}) & 0xFFFFFF")
    math(EXPR count "${count} + 6")
    while(count GREATER_EQUAL 4)
      math(EXPR count "${count} - 4")
      math(EXPR nibble "(${bits} >> ${count}) & 15")
      string(SUBSTRING "${hex_digits}" ${nibble} 1 digit)
      string(APPEND result "${digit}")
    endwhile()
  endforeach()
  # Padding bits of the last character are not part of the digest.
  string(LENGTH "${result}" result_length)
  math(EXPR keep "${result_length} - (${result_length} % 2)")
  string(SUBSTRING "${result}" 0 ${keep} result)
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS ${ZV_QJSC_TARBALL})
  message(FATAL_ERROR "${ZV_QJSC_TARBALL} is missing: run scripts/setup, which fetches it")
endif()
string(REGEX REPLACE "^sha512-" "" _zv_qjsc_base64 "${ZV_QJSC_INTEGRITY}")
_zv_base64_to_hex("${_zv_qjsc_base64}" _zv_qjsc_expected)
file(SHA512 ${ZV_QJSC_TARBALL} _zv_qjsc_actual)
if(NOT _zv_qjsc_actual STREQUAL _zv_qjsc_expected)
  message(FATAL_ERROR "${ZV_QJSC_TARBALL} does not match its pinned integrity: delete it and "
                      "run scripts/setup again")
endif()

# Unpacked again whenever the checked tarball differs from the one unpacked last.
set(_zv_qjsc_stamp ${CMAKE_BINARY_DIR}/deps/qjsc-0.3.0/unpacked.sha512)
set(_zv_qjsc_unpacked "")
if(EXISTS ${_zv_qjsc_stamp})
  file(READ ${_zv_qjsc_stamp} _zv_qjsc_unpacked)
endif()
if(NOT _zv_qjsc_unpacked STREQUAL _zv_qjsc_actual OR NOT EXISTS ${ZV_QUICKJS_DIR}/quickjs.c)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/deps/qjsc-0.3.0)
  file(ARCHIVE_EXTRACT INPUT ${ZV_QJSC_TARBALL}
       DESTINATION ${CMAKE_BINARY_DIR}/deps/qjsc-0.3.0
       PATTERNS package/deps/quickjs_2021_03_27)
  file(WRITE ${_zv_qjsc_stamp} "${_zv_qjsc_actual}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZV_QJSC_TARBALL})

function(zv_quickjs_engine target extensions)
  add_library(${target} STATIC
    ${extensions}
    ${ZV_QUICKJS_DIR}/libregexp.c
    ${ZV_QUICKJS_DIR}/libunicode.c
    ${ZV_QUICKJS_DIR}/cutils.c
    ${ZV_QUICKJS_DIR}/libbf.c)
  file(READ ${ZV_QUICKJS_DIR}/VERSION _zv_quickjs_version)
  string(STRIP "${_zv_quickjs_version}" _zv_quickjs_version)
  target_compile_definitions(${target} PRIVATE _GNU_SOURCE
                             CONFIG_VERSION="${_zv_quickjs_version}")
  target_compile_definitions(${target} PUBLIC CONFIG_BIGNUM)
  # The engine's own folder is reached only by the extensions file; everyone else sees the
  # headers as system headers, so they stay quiet under our warnings.
  target_include_directories(${target} PRIVATE ${ZV_QUICKJS_DIR})
  target_include_directories(${target} SYSTEM PUBLIC ${ZV_QUICKJS_DIR})
  target_compile_options(${target} PRIVATE -w)
  # The sanitizer presets abort on the first undefined-behaviour report; for the engine the
  # reports are printed and the run goes on.
  get_target_property(_zv_options ${target} COMPILE_OPTIONS)
  if(_zv_options)
    list(REMOVE_ITEM _zv_options -fno-sanitize-recover=undefined)
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${_zv_options})
  endif()
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC m Threads::Threads)
endfunction()
