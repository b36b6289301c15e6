// orbmat2grid: grid functions from orbital-pair (density) matrices.
//
//   orbmat2grid(density_matrices, species_table, grid_outputs, grid_info, component_flags,
//               block_atom_lists, block_edge, atom_table, pair_map, atom_filter)
//
// For every spin channel s, requested component t and point p of a processed block:
//   G(p) = sum_j second_t(j, p) * sum_{i <= j} D_s(i, j) * first_t(i, p)
// over the batch rows whose masks are both set at p, with D_s(i, j) element (b_i, b_j) of matrix
// pair_map(d_i, d_j) of density container s (0 where there is none or a sparse matrix stores none);
// t = 0: phi_i phi_j; t = 1..3: d_{x,y,z} phi_i phi_j; t = 4..6: phi_i d_{x,y,z} phi_j.
// Only pairs i <= j enter, once each, with no factor 2.  G is assigned to the grid points of the
// processed blocks; other points keep their values.
#include <stddef.h>

#include "argument_checks.h"
#include "grid_blocks.h"
#include "mex_seam.h"
#include "orbital_evaluation.h"
#include "pair_containers.h"
#include "pair_components.h"
#include "pair_kernels.h"
#include "plugin_frame.h"

namespace {

// Argument positions (0-based).
enum {
  ARG_DENSITY_MATRICES = 0,
  ARG_SPECIES = 1,
  ARG_GRID_OUTPUTS = 2,
  ARG_GRID_INFO = 3,
  ARG_FLAGS = 4,
  ARG_BLOCK_LISTS = 5,
  ARG_BLOCK_EDGE = 6,
  ARG_ATOM_TABLE = 7,
  ARG_PAIR_MAP = 8,
  ARG_FILTER = 9,
  INPUT_COUNT = 10,
  FLAG_COUNT = 7
};

const char* const argument_names[INPUT_COUNT] = {
    "density matrices", "species table", "grid outputs", "grid info", "component flags",
    "block atom lists", "block edge", "atom table", "pair map", "atom filter"};

const plugin_settings settings = {
    INPUT_COUNT,     ARG_FLAGS,      FLAG_COUNT,     0 /* entries request when > 0 */,
    ARG_SPECIES,     -1,             ARG_GRID_INFO,  ARG_BLOCK_LISTS,
    ARG_BLOCK_EDGE,  ARG_ATOM_TABLE, ARG_PAIR_MAP,   ARG_FILTER,
    0,               "orbmat2grid",  argument_names};

struct orbmat2grid_state {
  // request
  pair_components pc;
  // per call
  int is_sparse;
  const mxArray** densities;  // ns pair-matrix containers
  double** outputs;           // nc*ns grid functions in output order
  double* result_rows;        // nc*ns*F: row k at k*np
  // per capacity
  double* packed;             // ns*C(C+1)/2: the packed density of spin s at s*norb(norb+1)/2
};

orbmat2grid_state* state_of(call_context* ctx) { return static_cast<orbmat2grid_state*>(ctx->state); }

void form_request(call_context* ctx) { form_pair_components(ctx, &state_of(ctx)->pc); }

// Output list: (s, 0) for every s; then per s its requested 1..3; then per s its requested 4..6.
void collect_inputs(call_context* ctx) {
  orbmat2grid_state* st = state_of(ctx);
  const mxArray* densities = ctx->prhs[ARG_DENSITY_MATRICES];
  const mxArray* outputs = ctx->prhs[ARG_GRID_OUTPUTS];
  const int32_t ns = (int32_t)mxGetNumberOfElements(densities);
  ctx->ns = ns;
  if (ns <= 0) {  // no spin channel: the frame ends the call, nothing has been obtained
    ctx->R = 0;
    return;
  }
  st->densities = static_cast<const mxArray**>(obtain_buffer(ns, sizeof(mxArray*)));
  st->outputs = static_cast<double**>(obtain_buffer((int64_t)st->pc.nc * ns, sizeof(double*)));
  for (int32_t s = 0; s < ns; ++s) st->densities[s] = mxGetCell(densities, (mwIndex)s);

  int32_t k = 0;
  const int groups[3][2] = {{0, 1}, {1, 4}, {4, 7}};  // flag entries [first, end) per group
  for (int g = 0; g < 3; ++g)
    for (int32_t s = 0; s < ns; ++s) {
      const mxArray* spin_cell = nullptr;
      for (int t = groups[g][0]; t < groups[g][1]; ++t) {
        if (!ctx->requested[t]) continue;
        if (!spin_cell) spin_cell = mxGetCell(outputs, (mwIndex)s);
        st->outputs[k++] = mxGetPr(mxGetCell(spin_cell, (mwIndex)t));
      }
    }

  // Dense or sparse, once per call: the matrix numbered 1 of spin 0's density container.
  st->is_sparse = mxIsSparse(mxGetCell(st->densities[0], 0));
}

void obtain_point_buffers(call_context* ctx) {
  orbmat2grid_state* st = state_of(ctx);
  st->result_rows = static_cast<double*>(obtain_buffer((int64_t)st->pc.nc * ctx->ns * ctx->F, sizeof(double)));
}

void obtain_capacity_buffers(call_context* ctx) {
  orbmat2grid_state* st = state_of(ctx);
  const int64_t C = ctx->batch.capacity;
  st->packed = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * (C * (C + 1) / 2), sizeof(double)));
  point_pair_factors(ctx, &st->pc);
}

void release_capacity_buffers(call_context* ctx) {
  orbmat2grid_state* st = state_of(ctx);
  mxFree(st->packed);
  st->packed = nullptr;
}

void release_point_buffers(call_context* ctx) {
  orbmat2grid_state* st = state_of(ctx);
  mxFree(st->result_rows);
  mxFree(st->outputs);
  mxFree(st->densities);
}

// Every argument the call will use: the frame's inputs, one density container per spin channel,
// whose matrices the pair map selects, and the grid functions of the requested components.
void check_arguments(call_context* ctx, argument_checks* ck) {
  orbmat2grid_state* st = state_of(ctx);
  const int32_t ns = check_spin_count(ck, ARG_DENSITY_MATRICES);
  if (ns == 0) return;  // collect_inputs ends the call
  const evaluation_stage stage = {ARG_SPECIES, "basisindex", st->pc.eval_flags != 0};
  check_frame_arguments(ck, ctx, ns, &stage, 1);
  const array_path densities = argument_path(ck, ARG_DENSITY_MATRICES);
  const array_path outputs = argument_path(ck, ARG_GRID_OUTPUTS);
  array_path* containers = path_list(ck, ns);
  array_path* grids = path_list(ck, (int64_t)st->pc.nc * ns);
  int64_t k = 0;
  for (int32_t s = 0; s < ns; ++s) {
    containers[s] = cell_element(ck, &densities, s);
    const array_path spin = cell_element(ck, &outputs, s);
    for (int32_t t = 0; t < FLAG_COUNT; ++t)
      if (ctx->requested[t]) grids[k++] = cell_element(ck, &spin, t);
  }
  check_pair_containers(ck, containers, ns, 0);
  check_grid_functions(ck, grids, k);
}

// The pair kernels' work memory for up to C rows and F points.
size_t kernel_work_bytes(const call_context* ctx, int32_t capacity) {
  return pair_kernel_work_bytes(capacity, ctx->F);
}

void process_block(call_context* ctx);

const block_pipeline pipeline = {evaluate_orbitals_on_block, form_request,          collect_inputs,
                                 obtain_point_buffers,       obtain_capacity_buffers, release_capacity_buffers,
                                 release_point_buffers,      process_block,           check_arguments,
                                 kernel_work_bytes,          orbital_evaluation_work_bytes};

void process_block(call_context* ctx) {
  orbmat2grid_state* st = state_of(ctx);
  const int32_t ns = ctx->ns;
  const int32_t norb = evaluate_stage(ctx, &pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, st->pc.eval_flags);
  const int32_t np = ctx->np;

  // The gather writes every packed element the kernels read: no clearing first.
  transfer_pair_matrices(st->is_sparse, TRANSFER_GATHER, ns, st->densities, norb, st->packed,
                         ctx->batch.basis_index, ctx->batch.disp_index, ctx->pair_map);

  const int32_t rows = st->pc.nc * ns;
  const int32_t used = rows * np;
  for (int32_t k = 0; k < used; ++k) st->result_rows[k] = 0.0;

  // The point scratch record is free once the block is evaluated: it lends the kernels' row.
  double* temp = ctx->scratch;
  const double* value_rows[1] = {ctx->batch.matrix[value_matrix_index(st->pc.eval_flags)]};
  const int32_t* mask = ctx->batch.mask;
  double* out = st->result_rows;
  if (st->pc.nval) {
    pair_matrix_to_grid(ns, 1, 1, norb, np, st->packed, out, value_rows, value_rows, mask, temp, ctx->kernel_work);
    out += (ptrdiff_t)ns * np;
  }
  if (st->pc.nrow > 0) {
    pair_matrix_to_grid(ns, st->pc.nrow, 1, norb, np, st->packed, out, st->pc.row_factors, value_rows, mask,
                        temp, ctx->kernel_work);
    out += (ptrdiff_t)st->pc.nrow * ns * np;
  }
  if (st->pc.ncol > 0)
    pair_matrix_to_grid(ns, 1, st->pc.ncol, norb, np, st->packed, out, value_rows, st->pc.column_factors, mask,
                        temp, ctx->kernel_work);

  scatter_grid_values(rows, st->outputs, np, st->result_rows, ctx->grid_indices);
}

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  orbmat2grid_state st = {};
  plugin_frame(&settings, &pipeline, &st, nrhs, prhs);
}
