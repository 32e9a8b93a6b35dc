#pragma once
// What leaves the module: exactly its entry points, declared here, and GetPluginFactory. Every
// exported definition carries HUSHWELL_MODULE_EXPORT; everything else is built hidden.

#include "pluginterfaces/base/fplatform.h"

#define HUSHWELL_MODULE_EXPORT SMTG_EXPORT_SYMBOL

extern "C" {
#if SMTG_OS_WINDOWS
// Called by the host right after loading the module, and before unloading it.
HUSHWELL_MODULE_EXPORT bool InitDll();
HUSHWELL_MODULE_EXPORT bool ExitDll();
#else
// Called by the host right after dlopen, with the handle it got, and before dlclose.
HUSHWELL_MODULE_EXPORT bool ModuleEntry(void* shared_library_handle);
HUSHWELL_MODULE_EXPORT bool ModuleExit();
#endif
}
