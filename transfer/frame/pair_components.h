// The seven components of the pair plug-ins (grid2orbmat, orbmat2grid): entry 0 the plain product,
// entries 1..3 the x, y, z derivative of the first orbital, entries 4..6 that of the second.
#ifndef TRANSFER_PAIR_COMPONENTS_H
#define TRANSFER_PAIR_COMPONENTS_H

#include <stdint.h>

#include "plugin_frame.h"

struct pair_components {
  int32_t nval, nrow, ncol, nc;     // value component, derivative-of-i, derivative-of-j, total
  int32_t eval_flags;               // gradients exactly when a derivative component is requested
  const double* row_factors[3];     // requested d/dx, d/dy, d/dz rows among entries 1..3
  const double* column_factors[3];  // requested d/dx, d/dy, d/dz rows among entries 4..6
};

// Counts of the request in ctx->requested; sets the frame's R, nmat and scratch size.
void form_pair_components(call_context* ctx, pair_components* pc);

// Points the derivative factor lists into the current batch matrices (value at 0, d/dx, d/dy,
// d/dz at 1..3); called whenever the batch buffers are obtained.
void point_pair_factors(const call_context* ctx, pair_components* pc);

#endif
