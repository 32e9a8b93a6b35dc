/* The non-zero statuses that our two runtimes answer. The plugin only tells zero from
 * non-zero; the codes tell a test which check refused a call. */
#ifndef HUSHWELL_RUNTIME_STATUS_H
#define HUSHWELL_RUNTIME_STATUS_H

#define HUSHWELL_STATUS_INVALID_ARGUMENT 1  /* null pointer, wrong value, size or count */
#define HUSHWELL_STATUS_UNKNOWN_NAME 2      /* unknown selector or parameter name */
#define HUSHWELL_STATUS_NOT_LOADED 3        /* NvAFX_Run before a successful NvAFX_Load */
#define HUSHWELL_STATUS_NOT_CONFIGURED 4    /* NvAFX_Load before sample rate and model path */
#define HUSHWELL_STATUS_MODEL_MISSING 5     /* model file cannot be opened or read */
#define HUSHWELL_STATUS_MODEL_TRUNCATED 6   /* model file shorter (or longer) than its format */
#define HUSHWELL_STATUS_MODEL_WRONG_MAGIC 7 /* not a model file of ours */
#define HUSHWELL_STATUS_MODEL_WRONG_VERSION 8
#define HUSHWELL_STATUS_MODEL_BAD_VALUE 9   /* a parameter outside what the runtime supports */
#define HUSHWELL_STATUS_OUT_OF_MEMORY 10    /* an allocation or the denoiser's set-up failed */
#define HUSHWELL_STATUS_INJECTED_FAILURE 11 /* the test runtime's fail switches */
#define HUSHWELL_STATUS_MODEL_CHECKSUM 12   /* model file damaged: its CRC-32 does not match */

#endif
