// grid2orbmat: orbital-pair matrix elements of grid potentials.
//
//   grid2orbmat(matrix_outputs, species_table, potentials, grid_info, component_flags,
//               block_atom_lists, block_edge, atom_table, pair_map, atom_filter)
//
// For every spin channel s, requested component t and processed block, every pair of batch rows
// i <= j receives
//   P(i, j) = sum_p (V_s(p) * second_t(j, p)) * first_t(i, p)   over the points where both masks are set,
// t = 0: phi_i phi_j; t = 1..3: d_{x,y,z} phi_i phi_j; t = 4..6: phi_i d_{x,y,z} phi_j.
// P(i, j) is added into matrix pair_map(d_i, d_j) of component cell (s, t) at (b_i, b_j).
// No volume element is applied.  The matrices are added into in place, dense or sparse.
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
  ARG_MATRIX_OUTPUTS = 0,
  ARG_SPECIES = 1,
  ARG_POTENTIALS = 2,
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
    "matrix outputs", "species table", "potentials", "grid info", "component flags",
    "block atom lists", "block edge", "atom table", "pair map", "atom filter"};

const plugin_settings settings = {
    INPUT_COUNT,     ARG_FLAGS,      FLAG_COUNT,     0 /* entries request when > 0 */,
    ARG_SPECIES,     -1,             ARG_GRID_INFO,  ARG_BLOCK_LISTS,
    ARG_BLOCK_EDGE,  ARG_ATOM_TABLE, ARG_PAIR_MAP,   ARG_FILTER,
    0,               "grid2orbmat",  argument_names};

struct grid2orbmat_state {
  // request
  pair_components pc;
  // per call
  int is_sparse;
  double** potentials;        // ns grid functions
  const mxArray** outputs;    // nc*ns pair-matrix containers in output order
  double* potential_block;    // ns*F: V_s(p) at s*np + p
  // per capacity
  double* packed;             // nc*ns*C(C+1)/2: packed block k at k*norb(norb+1)/2
};

grid2orbmat_state* state_of(call_context* ctx) { return static_cast<grid2orbmat_state*>(ctx->state); }

void form_request(call_context* ctx) { form_pair_components(ctx, &state_of(ctx)->pc); }

// Output list: (s, 0) for every s; then per s its requested 1..3; then per s its requested 4..6.
void collect_inputs(call_context* ctx) {
  grid2orbmat_state* st = state_of(ctx);
  const mxArray* potentials = ctx->prhs[ARG_POTENTIALS];
  const mxArray* outputs = ctx->prhs[ARG_MATRIX_OUTPUTS];
  const int32_t ns = (int32_t)mxGetNumberOfElements(potentials);
  ctx->ns = ns;
  if (ns <= 0) {  // no spin channel: the frame ends the call, nothing has been obtained
    ctx->R = 0;
    return;
  }
  st->potentials = static_cast<double**>(obtain_buffer(ns, sizeof(double*)));
  st->outputs = static_cast<const mxArray**>(obtain_buffer((int64_t)st->pc.nc * ns, sizeof(mxArray*)));
  for (int32_t s = 0; s < ns; ++s) st->potentials[s] = mxGetPr(mxGetCell(potentials, (mwIndex)s));

  int32_t k = 0;
  const int groups[3][2] = {{0, 1}, {1, 4}, {4, 7}};  // flag entries [first, end) per group
  for (int g = 0; g < 3; ++g)
    for (int32_t s = 0; s < ns; ++s) {
      const mxArray* spin_cell = nullptr;
      for (int t = groups[g][0]; t < groups[g][1]; ++t) {
        if (!ctx->requested[t]) continue;
        if (!spin_cell) spin_cell = mxGetCell(outputs, (mwIndex)s);
        st->outputs[k++] = mxGetCell(spin_cell, (mwIndex)t);
      }
    }

  // Dense or sparse, once per call: the matrix numbered 1 of the first listed container.
  st->is_sparse = mxIsSparse(mxGetCell(st->outputs[0], 0));
}

void obtain_point_buffers(call_context* ctx) {
  grid2orbmat_state* st = state_of(ctx);
  st->potential_block = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * ctx->F, sizeof(double)));
}

void obtain_capacity_buffers(call_context* ctx) {
  grid2orbmat_state* st = state_of(ctx);
  const int64_t C = ctx->batch.capacity;
  const int64_t packed_count = (int64_t)st->pc.nc * ctx->ns * (C * (C + 1) / 2);
  st->packed = static_cast<double*>(obtain_buffer(packed_count, sizeof(double)));
  point_pair_factors(ctx, &st->pc);
}

void release_capacity_buffers(call_context* ctx) {
  grid2orbmat_state* st = state_of(ctx);
  mxFree(st->packed);
  st->packed = nullptr;
}

void release_point_buffers(call_context* ctx) {
  grid2orbmat_state* st = state_of(ctx);
  mxFree(st->potential_block);
  mxFree(st->outputs);
  mxFree(st->potentials);
}

// Every argument the call will use: the frame's inputs, one potential per spin channel, and the
// matrix containers of the requested components, whose matrices the pair map selects.  The first
// container listed is spin 0's first requested component, as in the output list.
void check_arguments(call_context* ctx, argument_checks* ck) {
  grid2orbmat_state* st = state_of(ctx);
  const int32_t ns = check_spin_count(ck, ARG_POTENTIALS);
  if (ns == 0) return;  // collect_inputs ends the call
  const evaluation_stage stage = {ARG_SPECIES, "basisindex", st->pc.eval_flags != 0};
  check_frame_arguments(ck, ctx, ns, &stage, 1);
  const array_path potentials = argument_path(ck, ARG_POTENTIALS);
  const array_path outputs = argument_path(ck, ARG_MATRIX_OUTPUTS);
  array_path* grids = path_list(ck, ns);
  array_path* containers = path_list(ck, (int64_t)st->pc.nc * ns);
  int64_t k = 0;
  for (int32_t s = 0; s < ns; ++s) {
    grids[s] = cell_element(ck, &potentials, s);
    const array_path spin = cell_element(ck, &outputs, s);
    for (int32_t t = 0; t < FLAG_COUNT; ++t)
      if (ctx->requested[t]) containers[k++] = cell_element(ck, &spin, t);
  }
  check_grid_functions(ck, grids, ns);
  check_pair_containers(ck, containers, k, 0);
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
  grid2orbmat_state* st = state_of(ctx);
  const int32_t ns = ctx->ns;
  const int32_t norb = evaluate_stage(ctx, &pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, st->pc.eval_flags);
  const int32_t np = ctx->np;

  gather_grid_values(ns, st->potentials, np, st->potential_block, ctx->grid_indices);

  // Clear the used extent of the packed results only.
  const int32_t tri = norb * (norb + 1) / 2;
  const int32_t used = st->pc.nc * ns * tri;
  for (int32_t k = 0; k < used; ++k) st->packed[k] = 0.0;

  // The point scratch record is free once the block is evaluated: it lends the kernels' row.
  double* temp = ctx->scratch;
  const double* value_rows[1] = {ctx->batch.matrix[value_matrix_index(st->pc.eval_flags)]};
  const int32_t* mask = ctx->batch.mask;
  double* out = st->packed;
  if (st->pc.nval) {
    grid_to_pair_matrix(ns, 1, 1, norb, np, out, st->potential_block, value_rows, value_rows, mask,
                        temp, ctx->kernel_work);
    out += (ptrdiff_t)ns * tri;
  }
  if (st->pc.nrow > 0) {
    grid_to_pair_matrix(ns, st->pc.nrow, 1, norb, np, out, st->potential_block, st->pc.row_factors, value_rows, mask,
                        temp, ctx->kernel_work);
    out += (ptrdiff_t)st->pc.nrow * ns * tri;
  }
  if (st->pc.ncol > 0)
    grid_to_pair_matrix(ns, 1, st->pc.ncol, norb, np, out, st->potential_block, value_rows, st->pc.column_factors, mask,
                        temp, ctx->kernel_work);

  transfer_pair_matrices(st->is_sparse, TRANSFER_SCATTER_ADD, st->pc.nc * ns, st->outputs, norb, st->packed,
                         ctx->batch.basis_index, ctx->batch.disp_index, ctx->pair_map);
}

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  grid2orbmat_state st = {};
  plugin_frame(&settings, &pipeline, &st, nrhs, prhs);
}
