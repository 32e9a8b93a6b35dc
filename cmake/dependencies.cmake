# The C libraries we ship, as the targets hushwell_speexdsp (the CPU runtime's preprocessor),
# hushwell_kissfft (the neural denoiser's FFT) and hushwell_sndfile (the host); libsamplerate, the benchmarks' baseline, is bench/'s own.
# On Linux they are Debian's packages (pkg-config). For Windows, scripts/build-windows-deps.sh
# builds them for MinGW-w64 from Debian's source packages, as static libraries under the build
# tree; a library that cannot be built stops the configure. The plugin's rate conversion,
# hushwell_speex_resampler, is speexdsp's resampler compiled here from Debian's source on both
# platforms (speex_resampler.cmake).
if(WIN32)
  set(_deps_dir "${CMAKE_BINARY_DIR}/deps")
  execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/build-windows-deps.sh" "${_deps_dir}"
                  RESULT_VARIABLE _deps_result)
  if(NOT _deps_result EQUAL 0)
    message(FATAL_ERROR "The Windows libraries could not be built from Debian's source packages")
  endif()
  set(_prefix "${_deps_dir}/prefix")
  foreach(_dependency speexdsp:speexdsp kissfft:kissfft-float sndfile:sndfile)
    string(REPLACE ":" ";" _pair "${_dependency}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _file)
    if(NOT EXISTS "${_prefix}/lib/lib${_file}.a")
      message(FATAL_ERROR "lib${_file}.a for Windows is missing from ${_prefix}/lib")
    endif()
    add_library(hushwell_${_name} STATIC IMPORTED GLOBAL)
    set_target_properties(hushwell_${_name} PROPERTIES
      IMPORTED_LOCATION "${_prefix}/lib/lib${_file}.a"
      INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")
  endforeach()
  # What kissfft's pkg-config file says on Linux, for its static build here.
  set_target_properties(hushwell_kissfft PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include/kissfft"
    INTERFACE_COMPILE_DEFINITIONS "kiss_fft_scalar=float")
else()
  find_package(PkgConfig REQUIRED)
  foreach(_dependency speexdsp:speexdsp kissfft:kissfft-float sndfile:sndfile)
    string(REPLACE ":" ";" _pair "${_dependency}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _module)
    string(TOUPPER "${_name}" _prefix)
    pkg_check_modules(${_prefix} REQUIRED IMPORTED_TARGET GLOBAL ${_module})
    add_library(hushwell_${_name} INTERFACE)
    target_link_libraries(hushwell_${_name} INTERFACE PkgConfig::${_prefix})
  endforeach()
endif()

include(speex_resampler)
