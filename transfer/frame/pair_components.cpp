// The seven components of the pair plug-ins.
#include "pair_components.h"

#include "orbital_evaluation.h"

void form_pair_components(call_context* ctx, pair_components* pc) {
  // requested entries are 0 or 1, so nrow and ncol count the derivative entries, each from 0 to 3.
  pc->nval = ctx->requested[0] ? 1 : 0;
  pc->nrow = ctx->requested[1] + ctx->requested[2] + ctx->requested[3];
  pc->ncol = ctx->requested[4] + ctx->requested[5] + ctx->requested[6];
  pc->nc = pc->nval + pc->nrow + pc->ncol;
  const int gradients = pc->nrow + pc->ncol > 0;
  pc->eval_flags = gradients ? EVAL_GRADIENTS : 0;
  ctx->R = pc->nc;
  // Any derivative needs the value matrix plus the d/dx, d/dy and d/dz matrices; otherwise only
  // the value matrix is used.
  ctx->nmat = gradients ? 4 : 1;
  ctx->scratch_gradients = gradients;
}

void point_pair_factors(const call_context* ctx, pair_components* pc) {
  if (!(pc->eval_flags & EVAL_GRADIENTS)) return;
  int32_t r = 0, c = 0;
  for (int axis = 0; axis < 3; ++axis) {
    // The same gradient matrix can enter both lists, for example when entries 2 and 5 are both
    // requested.
    if (ctx->requested[1 + axis]) pc->row_factors[r++] = ctx->batch.matrix[1 + axis];
    if (ctx->requested[4 + axis]) pc->column_factors[c++] = ctx->batch.matrix[1 + axis];
  }
}
