# hushwell_speex_resampler: speexdsp's resampler (libspeexdsp/resample.c alone) compiled from
# Debian's source package, which is unpacked into the build tree at configure time (never
# committed), for both platforms. Debian's library interpolates its filter for every output
# sample at ratios such as 160/147; built with the full sinc table, the filter comes ready for
# every output phase and costs a fraction. It is compiled twice, with the full table and without
# (for rate pairs whose full table would be too large; the converter seam picks), each under a
# prefix of our own with hidden symbols, so a host's libspeexdsp in the same process never
# meets ours. The speexdsp target keeps Debian's library for the CPU runtime's preprocessor and
# the benchmarks' baseline.
set(_speexdsp_unpack_dir "${CMAKE_BINARY_DIR}/deps/src")
execute_process(
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh" "${_speexdsp_unpack_dir}"
          speexdsp
  OUTPUT_VARIABLE _speexdsp_source OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _speexdsp_fetched)
if(NOT _speexdsp_fetched EQUAL 0 OR NOT EXISTS "${_speexdsp_source}/libspeexdsp/resample.c")
  message(FATAL_ERROR "speexdsp's source package could not be unpacked into ${_speexdsp_unpack_dir}")
endif()

set(_speex_resampler_dir "${PROJECT_SOURCE_DIR}/source/speex_resampler")
add_library(hushwell_speex_resampler STATIC)
foreach(_build full_table interpolating)
  add_library(hushwell_speex_resampler_${_build} OBJECT
    "${_speexdsp_source}/libspeexdsp/resample.c"
    "${_speex_resampler_dir}/speex_resampler_builds.cpp")
  target_compile_definitions(hushwell_speex_resampler_${_build} PRIVATE
    OUTSIDE_SPEEX FLOATING_POINT RANDOM_PREFIX=hushwell_speex_${_build}
    HUSHWELL_SPEEX_RESAMPLER_BUILD=${_build})
  if(_build STREQUAL "full_table")
    target_compile_definitions(hushwell_speex_resampler_${_build} PRIVATE RESAMPLE_FULL_SINC_TABLE)
  endif()
  # SSE and SSE2 are part of x86-64, where Debian's build enables them too; speexdsp's own build
  # takes -O3 with them.
  target_compile_options(hushwell_speex_resampler_${_build} PRIVATE -O3)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    target_compile_definitions(hushwell_speex_resampler_${_build} PRIVATE USE_SSE USE_SSE2)
  endif()
  target_include_directories(hushwell_speex_resampler_${_build} PRIVATE
    "${_speexdsp_source}/include/speex" "${_speexdsp_source}/libspeexdsp"
    "${_speex_resampler_dir}")
  set_target_properties(hushwell_speex_resampler_${_build} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
  target_sources(hushwell_speex_resampler PRIVATE
    $<TARGET_OBJECTS:hushwell_speex_resampler_${_build}>)
endforeach()
# Our warnings for our file only, not for speexdsp's.
set_source_files_properties("${_speex_resampler_dir}/speex_resampler_builds.cpp" PROPERTIES
  COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Werror")
target_include_directories(hushwell_speex_resampler PUBLIC "${_speex_resampler_dir}")
set_target_properties(hushwell_speex_resampler PROPERTIES LINKER_LANGUAGE C)
