// grid2orbvec_force: per-atom force and stress sums of a grid potential (9 inputs).
//
//   grid2orbvec_force(per_atom_outputs, species_table, potentials, grid_info, [force, stress],
//                     block_atom_lists, block_edge, atom_table, atom_filter)
//
// For every spin s, processed block and orbital i of the block's batch (over the points p where
// orbital i's mask is set):
//   force  (cell t = a):          sum_p v_s(p) * d_a phi_i(p)
//   stress (cell t = 3 + 3b + a): sum_p (v_s(p) * x_{b,i}(p)) * d_a phi_i(p)
// with a the gradient and b the offset component (x_{b,i}: point minus the orbital's atom
// image).  Each orbital's sums are added into element atomindex - 1 of the spin's per-atom
// vectors, so all images of one physical atom add into one element.  Every orbital counts with
// weight 1; no volume element or sign is applied.
//
// Output list (nout = cells per spin * ns): the force cells of every spin (spin 0's t = 0..2,
// spin 1's, ...), then the stress cells of every spin (spin 0's t = 3..11, ...).  Result row k
// (norb doubles) belongs to list entry k: force row 3s + a, stress row r0 + 9s + 3b + a with
// r0 = 3 ns when force is requested, else 0.
#include <stddef.h>
#include <string.h>

#include "argument_checks.h"
#include "force_kernels.h"
#include "grid_blocks.h"
#include "orbital_evaluation.h"
#include "planned_orbital_sums.h"
#include "plugin_frame.h"
#include "vector_containers.h"
#include "vector_kernels.h"

namespace {

// Positions of the inputs (0-based).
enum { ARG_OUTPUTS = 0, ARG_SPECIES = 1, ARG_POTENTIALS = 2 };

struct force_state {
  int force, stress;            // requested parts
  int32_t cells_per_spin;       // 3, 9 or 12
  int32_t nout;                 // cells_per_spin * ns
  int32_t eval_flags;           // 2 (gradients), 3 (offsets and gradients)
  double** potentials;          // ns grid functions
  const mxArray** outputs;      // nout per-atom vectors, in output-list order
  int outputs_sparse;           // decided once per call by output-list entry 0
  double* potential_block;      // ns*F; spin s at s*np
  double* result_rows;          // nout*C; row k at k*norb
  double* product_scratch;      // C*F
};

force_state* state_of(call_context* ctx) { return static_cast<force_state*>(ctx->state); }

void form_request(call_context* ctx) {
  force_state* st = state_of(ctx);
  st->force = ctx->requested[0];
  st->stress = ctx->requested[1];
  st->cells_per_spin = (st->force ? 3 : 0) + (st->stress ? 9 : 0);
  st->eval_flags = st->stress ? (EVAL_OFFSETS | EVAL_GRADIENTS) : EVAL_GRADIENTS;
  ctx->R = st->cells_per_spin;
  ctx->nmat = st->stress ? 7 : 4;  // [offsets x, y, z,] value, d/dx, d/dy, d/dz
  ctx->scratch_gradients = 1;
  ctx->plans = 1;
}

// Potentials of every spin, then the output list: force cells of every spin, then stress cells.
// Only the cells of the requested parts are fetched.
void collect_inputs(call_context* ctx) {
  force_state* st = state_of(ctx);
  const mxArray* potentials = ctx->prhs[ARG_POTENTIALS];
  const mxArray* outputs = ctx->prhs[ARG_OUTPUTS];
  const int32_t ns = (int32_t)mxGetNumberOfElements(potentials);
  ctx->ns = ns;
  if (ns <= 0) {  // no spin channel: the frame ends the call, nothing has been obtained
    ctx->R = 0;
    return;
  }
  st->nout = st->cells_per_spin * ns;
  st->potentials = static_cast<double**>(obtain_buffer(ns, sizeof(double*)));
  st->outputs = static_cast<const mxArray**>(obtain_buffer(st->nout, sizeof(const mxArray*)));
  for (int32_t s = 0; s < ns; ++s) st->potentials[s] = mxGetPr(mxGetCell(potentials, (mwIndex)s));
  int32_t k = 0;
  if (st->force) {
    for (int32_t s = 0; s < ns; ++s) {
      const mxArray* cells = mxGetCell(outputs, (mwIndex)s);
      for (int32_t t = 0; t < 3; ++t) st->outputs[k++] = mxGetCell(cells, (mwIndex)t);
    }
  }
  if (st->stress) {
    for (int32_t s = 0; s < ns; ++s) {
      const mxArray* cells = mxGetCell(outputs, (mwIndex)s);
      for (int32_t t = 3; t < 12; ++t) st->outputs[k++] = mxGetCell(cells, (mwIndex)t);
    }
  }
  st->outputs_sparse = (int)mxIsSparse(st->outputs[0]);
}

void obtain_point_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  st->potential_block = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * ctx->F, sizeof(double)));
}

void obtain_capacity_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  const int64_t C = ctx->batch.capacity;
  st->result_rows = static_cast<double*>(obtain_buffer(st->nout * C, sizeof(double)));
  st->product_scratch = static_cast<double*>(obtain_buffer(C * ctx->F, sizeof(double)));
}

void release_capacity_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  mxFree(st->product_scratch);
  mxFree(st->result_rows);
  st->product_scratch = st->result_rows = nullptr;
}

void release_point_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  mxFree(st->potential_block);
  mxFree(st->outputs);
  mxFree(st->potentials);
  st->potential_block = nullptr;
  st->outputs = nullptr;
  st->potentials = nullptr;
}

// Every argument the call will use: the frame's inputs (gradients always evaluated), one
// potential per spin channel, and the per-atom vectors of the requested cells, which the
// scatter-add reaches by atomindex.
void check_arguments(call_context* ctx, argument_checks* ck) {
  force_state* st = state_of(ctx);
  const int32_t ns = check_spin_count(ck, ARG_POTENTIALS);
  if (ns == 0) return;  // collect_inputs ends the call
  const evaluation_stage stage = {ARG_SPECIES, "basisindex", 1};
  check_frame_arguments(ck, ctx, ns, &stage, 1);
  const array_path potentials = argument_path(ck, ARG_POTENTIALS);
  const array_path outputs = argument_path(ck, ARG_OUTPUTS);
  array_path* grids = path_list(ck, ns);
  array_path* vectors = path_list(ck, (int64_t)st->cells_per_spin * ns);
  int64_t k = 0;
  for (int32_t s = 0; s < ns; ++s) {
    grids[s] = cell_element(ck, &potentials, s);
    const array_path spin = cell_element(ck, &outputs, s);
    for (int32_t t = st->force ? 0 : 3; t < (st->stress ? 12 : 3); ++t) vectors[k++] = cell_element(ck, &spin, t);
  }
  check_grid_functions(ck, grids, ns);
  check_per_atom_vectors(ck, vectors, k, 0);
}

// The stress sums of a call that evaluates (a level that plans no block) run the product kernel
// over 3 + 3 factor matrices; the force sums and planned calls need no kernel work.
size_t kernel_work_bytes(const call_context* ctx, int32_t capacity) {
  const force_state* st = static_cast<const force_state*>(ctx->state);
  return !ctx->planning && st->stress ? force_kernel_work_bytes(capacity, ctx->F, 6) : 0;
}

void process_block(call_context* ctx);

const block_pipeline pipeline = {evaluate_orbitals_on_block, form_request,           collect_inputs,
                                 obtain_point_buffers,       obtain_capacity_buffers, release_capacity_buffers,
                                 release_point_buffers,      process_block,           check_arguments,
                                 kernel_work_bytes,          orbital_evaluation_work_bytes};

void process_block(call_context* ctx) {
  force_state* st = state_of(ctx);
  const int32_t ns = ctx->ns;
  orbital_plan plan;
  int32_t norb = plan_stage(ctx, &pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, &plan);
  const bool planned = norb >= 0;
  if (!planned) norb = evaluate_stage(ctx, &pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, st->eval_flags);
  const int32_t np = ctx->np;
  const orbital_batch& batch = ctx->batch;

  gather_grid_values(ns, st->potentials, np, st->potential_block, ctx->grid_indices);

  const int32_t rows = st->nout * norb;
  for (int32_t k = 0; k < rows; ++k) st->result_rows[k] = 0.0;

  const int32_t r0 = st->force ? 3 * ns : 0;  // first stress row
  if (planned) {
    // Rows formed at the points as the sums need them: per spin the force sums (weight v) and
    // the stress sums (weights v*x_b), sum j*3 + a for weight j and derivative a.
    for (int32_t s = 0; s < ns; ++s) {
      double* sums[12];
      int32_t t = 0;
      if (st->force)
        for (int32_t a = 0; a < 3; ++a) sums[t++] = st->result_rows + (ptrdiff_t)(3 * s + a) * norb;
      if (st->stress)
        for (int32_t k = 0; k < 9; ++k) sums[t++] = st->result_rows + (ptrdiff_t)(r0 + 9 * s + k) * norb;
      const int weights = !st->stress ? PLANNED_PLAIN : st->force ? PLANNED_PLAIN_AND_OFFSETS : PLANNED_OFFSETS;
      planned_grid_to_orbital_sums(&plan, st->potential_block + (ptrdiff_t)s * np, weights, PLANNED_GRADIENTS, sums);
    }
  } else {
    const int32_t v = value_matrix_index(st->eval_flags);
    const double* const* derivatives = batch.matrix + v + 1;  // d/dx, d/dy, d/dz
    const double* const* offsets = batch.matrix;              // x, y, z (with stress)
    // Force rows 3s + a.
    if (st->force)
      grid_to_orbital_vector(ns, 3, norb, np, st->result_rows, st->potential_block, derivatives, batch.mask);
    // Stress rows r0 + 9s + 3b + a: factor A the derivatives (a), factor B the offsets (b).
    if (st->stress)
      grid_to_orbital_product2(ns, 3, 3, norb, np, st->result_rows + (ptrdiff_t)r0 * norb, st->potential_block,
                               derivatives, offsets, batch.mask, st->product_scratch, ctx->kernel_work);
  }

  // Per-atom scatter-add: element atomindex - 1 of every row's orbital, rows in batch order.
  for (int32_t k = 0; k < st->nout; ++k) {
    double* row = st->result_rows + (ptrdiff_t)k * norb;
    if (st->outputs_sparse)
      transfer_sparse_vector_entries(TRANSFER_SCATTER_ADD, st->outputs[k], row, batch.atom_index, 0, norb);
    else
      transfer_dense_vector_entries(TRANSFER_SCATTER_ADD, st->outputs[k], row, batch.atom_index, 0, norb);
  }
}

// Inputs 9; flags at 5 (two entries, nonzero requests, [a, -a] nothing); species 2; grid 4;
// block lists 6; block edge 7; atoms 8; no pair map; filter 9 (MATLAB argument numbers).
const char* const argument_names[9] = {"per-atom outputs", "species table", "potentials", "grid info",
                                       "component flags", "block atom lists", "block edge", "atom table",
                                       "atom filter"};
const plugin_settings settings = {9, 4, 2, 1, ARG_SPECIES, -1, 3, 5, 6, 7, -1, 8, 0, "grid2orbvec_force", argument_names};

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  force_state state;
  memset(&state, 0, sizeof state);
  plugin_frame(&settings, &pipeline, &state, nrhs, prhs);
}
