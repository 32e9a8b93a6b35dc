// A stand-in for the denoising runtime that only has to be found and bound, never run.
// Built without NvAFX_Run (STUB_WITHOUT_RUN) it is a library that is not the runtime.

#include "nvafx_abi.h"

extern "C" {

NvAFX_Status NvAFX_CreateEffect(const char*, NvAFX_Handle*) {
  return NVAFX_STATUS_SUCCESS;
}
NvAFX_Status NvAFX_DestroyEffect(NvAFX_Handle) {
  return NVAFX_STATUS_SUCCESS;
}
NvAFX_Status NvAFX_SetU32(NvAFX_Handle, const char*, uint32_t) {
  return NVAFX_STATUS_SUCCESS;
}
NvAFX_Status NvAFX_SetString(NvAFX_Handle, const char*, const char*) {
  return NVAFX_STATUS_SUCCESS;
}
NvAFX_Status NvAFX_GetU32(NvAFX_Handle, const char*, uint32_t*) {
  return NVAFX_STATUS_SUCCESS;
}
NvAFX_Status NvAFX_Load(NvAFX_Handle) {
  return NVAFX_STATUS_SUCCESS;
}
#if !defined(STUB_WITHOUT_RUN)
NvAFX_Status NvAFX_Run(NvAFX_Handle, const float**, float**, uint32_t, uint32_t) {
  return NVAFX_STATUS_SUCCESS;
}
#endif
}
