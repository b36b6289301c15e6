// The one place that picks the MEX host the plug-ins are built for.
//
// - Test host (CMake defines MEXHOST_ARRAY_MODEL): our own declarations of the mx/mex operations,
//   resolved at load time against the test host's array model.
// - Octave (mkoctfile --mex) and MATLAB (mex): the host's own mex.h.  Under MATLAB's large-array
//   build the standard names (mxGetCell, mxGetIr, ...) are its 64-bit (_730) entry points.
//
// Plug-in code uses only the standard names plus the two helpers below, which read sparse row
// indices and column starts as unsigned 64-bit numbers whatever the host's own index type
// (Octave's mwIndex is signed).
#ifndef MEXAPI_MEX_SEAM_H
#define MEXAPI_MEX_SEAM_H

#include <stdint.h>
#include <stdio.h>

#if defined(MEXHOST_ARRAY_MODEL)
#include "array_model_api.h"
#else
#include "mex.h"
#endif

// Exported entry points keep C linkage and default visibility in every host.
#if defined(_WIN32)
#define MEX_EXPORT extern "C" __declspec(dllexport)
#else
#define MEX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

static inline uint64_t sparse_row_index(const mwIndex* ir, uint64_t k) { return (uint64_t)ir[k]; }
static inline uint64_t sparse_column_start(const mwIndex* jc, uint64_t c) { return (uint64_t)jc[c]; }

// Reports a broken argument of a call as "<plugin>: <text>" and ends the call (mexErrMsgTxt does
// not return).  Octave puts "<function name>: " in front of every mexErrMsgTxt text itself, so
// there only the text is passed: the user reads the same message in every host.
static inline void report_argument_error(const char* plugin, const char* text) {
#if defined(HAVE_OCTAVE)
  (void)plugin;
  mexErrMsgTxt(text);
#else
  char message[1024];
  snprintf(message, sizeof message, "%s: %s", plugin, text);
  mexErrMsgTxt(message);
#endif
}

#endif
