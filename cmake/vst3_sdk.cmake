# Builds the parts of Steinberg's VST 3 SDK that we use, straight from the subset that
# Debian's juce-modules-source-data ships. Nothing of it is copied into this repository.
set(VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "VST 3 SDK subset (pluginterfaces/, base/, public.sdk/)")
if(NOT EXISTS "${VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST 3 SDK not found at ${VST3_SDK_DIR}: run scripts/install-deps.sh")
endif()

set(_sdk "${VST3_SDK_DIR}")
add_library(vst3_sdk STATIC
  ${_sdk}/pluginterfaces/base/conststringtable.cpp
  ${_sdk}/pluginterfaces/base/coreiids.cpp
  ${_sdk}/pluginterfaces/base/funknown.cpp
  ${_sdk}/pluginterfaces/base/ustring.cpp
  ${_sdk}/base/source/baseiids.cpp
  ${_sdk}/base/source/fbuffer.cpp
  ${_sdk}/base/source/fdebug.cpp
  ${_sdk}/base/source/fobject.cpp
  ${_sdk}/base/source/fstreamer.cpp
  ${_sdk}/base/source/fstring.cpp
  ${_sdk}/base/source/updatehandler.cpp
  ${_sdk}/base/thread/source/flock.cpp
  ${_sdk}/public.sdk/source/common/memorystream.cpp
  ${_sdk}/public.sdk/source/common/pluginview.cpp
  ${_sdk}/public.sdk/source/vst/vstbus.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponent.cpp
  ${_sdk}/public.sdk/source/vst/vstcomponentbase.cpp
  ${_sdk}/public.sdk/source/vst/vsteditcontroller.cpp
  ${_sdk}/public.sdk/source/vst/vstinitiids.cpp
  ${_sdk}/public.sdk/source/vst/vstparameters.cpp
  ${_sdk}/public.sdk/source/vst/vstpresetfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vst3_sdk_missing_iids.cpp
)
# SYSTEM: the SDK's own warnings are not ours to fix.
target_include_directories(vst3_sdk SYSTEM PUBLIC "${_sdk}")
target_compile_definitions(vst3_sdk PUBLIC RELEASE=1)
target_compile_options(vst3_sdk PRIVATE -w)
set_target_properties(vst3_sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(WIN32)
  target_link_libraries(vst3_sdk PUBLIC ole32)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(vst3_sdk PUBLIC Threads::Threads)
endif()

# The SDK's hosting helpers (host application, messages, attribute lists) for our host tool.
add_library(vst3_sdk_hosting STATIC
  ${_sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${_sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp
)
target_link_libraries(vst3_sdk_hosting PUBLIC vst3_sdk)
target_compile_options(vst3_sdk_hosting PRIVATE -w)
