/* The C interface of a denoising runtime: seven functions, each answering a 32-bit status
 * (0 success, anything else failure). The plugin binds them at run time from the loaded
 * library; the CPU runtime and the test runtime implement them. */
#ifndef HUSHWELL_NVAFX_ABI_H
#define HUSHWELL_NVAFX_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define NVAFX_EXPORT __declspec(dllexport)
#else
#define NVAFX_EXPORT __attribute__((visibility("default")))
#endif

typedef int32_t NvAFX_Status; /* 0 success */
typedef void* NvAFX_Handle;   /* one effect instance */

#define NVAFX_STATUS_SUCCESS 0

/* Selector and parameter names. */
#define NVAFX_EFFECT_DENOISER "denoiser"
#define NVAFX_PARAM_SAMPLE_RATE "sample_rate"
#define NVAFX_PARAM_MODEL_PATH "denoiser_model_path"
#define NVAFX_PARAM_FRAME_SIZE "num_samples_per_frame"
#define NVAFX_PARAM_CHANNEL_COUNT "num_channels"
/* Ours: the effect's own delay in samples at its rate. NVIDIA's runtime refuses it (read 0). */
#define NVAFX_PARAM_LATENCY_SAMPLES "latency_samples"

/* The runtime's file name, loaded by bare name from the search directories. */
#if defined(_WIN32)
#define NVAFX_LIBRARY_NAME "NVAudioEffects.dll"
#else
#define NVAFX_LIBRARY_NAME "libNVAudioEffects.so"
#endif

typedef NvAFX_Status (*NvAFX_CreateEffect_fn)(const char* selector, NvAFX_Handle* effect);
typedef NvAFX_Status (*NvAFX_DestroyEffect_fn)(NvAFX_Handle effect);
typedef NvAFX_Status (*NvAFX_SetU32_fn)(NvAFX_Handle effect, const char* name, uint32_t value);
typedef NvAFX_Status (*NvAFX_SetString_fn)(NvAFX_Handle effect, const char* name,
                                           const char* value);
typedef NvAFX_Status (*NvAFX_GetU32_fn)(NvAFX_Handle effect, const char* name, uint32_t* value);
typedef NvAFX_Status (*NvAFX_Load_fn)(NvAFX_Handle effect);
typedef NvAFX_Status (*NvAFX_Run_fn)(NvAFX_Handle effect, const float** input, float** output,
                                     uint32_t samples_per_frame, uint32_t channel_count);

/* Declarations for the runtimes that implement the interface (the plugin never links them). */
NVAFX_EXPORT NvAFX_Status NvAFX_CreateEffect(const char* selector, NvAFX_Handle* effect);
NVAFX_EXPORT NvAFX_Status NvAFX_DestroyEffect(NvAFX_Handle effect);
NVAFX_EXPORT NvAFX_Status NvAFX_SetU32(NvAFX_Handle effect, const char* name, uint32_t value);
NVAFX_EXPORT NvAFX_Status NvAFX_SetString(NvAFX_Handle effect, const char* name, const char* value);
NVAFX_EXPORT NvAFX_Status NvAFX_GetU32(NvAFX_Handle effect, const char* name, uint32_t* value);
NVAFX_EXPORT NvAFX_Status NvAFX_Load(NvAFX_Handle effect);
NVAFX_EXPORT NvAFX_Status NvAFX_Run(NvAFX_Handle effect, const float** input, float** output,
                                    uint32_t samples_per_frame, uint32_t channel_count);

#ifdef __cplusplus
}
#endif

#endif
