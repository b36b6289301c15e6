// grid2orbmat_force: per-atom force and stress sums of a grid potential and orbital-pair
// (density) matrices (11 inputs).
//
//   grid2orbmat_force(per_atom_outputs, density_matrices, species_table, potentials, grid_info,
//                     [force, stress], block_atom_lists, block_edge, atom_table, pair_map,
//                     atom_filter)
//
// For every spin s and processed block, with D_s the packed upper triangle of the block's
// density elements (element (i, j), i <= j, at j(j+1)/2 + i), the weighted orbital of row i is
//   G'_i(p) = C_i(p) + R_i(p),  C_i = sum_{k <= i} D_s(k, i) phi_k,  R_i = sum_{j >= i} D_s(i, j) phi_j
// (the derivative of rho_s = sum_{k <= l} D_s(k, l) phi_k phi_l by phi_i: the diagonal counts
// twice).  Over the points p where orbital i's mask is set, each pass G = C, then G = R, adds
//   force  (cell t = a):          sum_p (v_s(p) * G_i(p)) * d_a phi_i(p)
//   stress (cell t = 3 + 3b + a): sum_p ((v_s(p) * G_i(p)) * x_{b,i}(p)) * d_a phi_i(p)
// into the orbital's row; the rows are then added into element atomindex - 1 of the spin's
// per-atom vectors.  No volume element or sign is applied.
//
// Output list (nout = cells per spin cps * ns), spin by spin: spin 0's force cells t = 0..2 (when
// requested), then its stress cells t = 3..11 (when requested), then spin 1 likewise.  Result
// row k (norb doubles) belongs to list entry k: force row s*cps + a, stress row s*cps + r1 + 3b + a
// with r1 = 3 when force is requested, else 0.
#include <stddef.h>
#include <string.h>

#include "argument_checks.h"
#include "force_kernels.h"
#include "grid_blocks.h"
#include "orbital_evaluation.h"
#include "pair_containers.h"
#include "plugin_frame.h"
#include "vector_containers.h"

namespace {

// Positions of the inputs (0-based).
enum { ARG_OUTPUTS = 0, ARG_DENSITIES = 1, ARG_SPECIES = 2, ARG_POTENTIALS = 3 };

struct force_state {
  int force, stress;            // requested parts
  int32_t cells_per_spin;       // cps: 3, 9 or 12
  int32_t nout;                 // cps * ns
  int32_t eval_flags;           // 2 (gradients), 3 (offsets and gradients)
  double** potentials;          // ns grid functions
  const mxArray** densities;    // ns pair-matrix containers
  const mxArray** outputs;      // nout per-atom vectors, in output-list order
  int outputs_sparse;           // decided by output-list entry 0
  int densities_sparse;         // decided by spin 0's first density matrix
  double* potential_block;      // ns*F; spin s at s*np
  double* result_rows;          // nout*C; row k at k*norb
  double* packed_density;       // ns*C(C+1)/2; spin s at s*tri
  double* product_scratch;      // 2*C*F
};

force_state* state_of(call_context* ctx) { return static_cast<force_state*>(ctx->state); }

void form_request(call_context* ctx) {
  force_state* st = state_of(ctx);
  st->force = ctx->requested[0];
  st->stress = ctx->requested[1];
  st->cells_per_spin = (st->force ? 3 : 0) + (st->stress ? 9 : 0);
  st->eval_flags = st->stress ? (EVAL_OFFSETS | EVAL_GRADIENTS) : EVAL_GRADIENTS;
  ctx->R = st->cells_per_spin;
  ctx->nmat = st->stress ? 8 : 5;  // [offsets x, y, z,] value, d/dx, d/dy, d/dz, G
  ctx->scratch_gradients = 1;
}

// Spin by spin: the potential, the density container and the requested output cells.  Only the
// cells of the requested parts are fetched.
void collect_inputs(call_context* ctx) {
  force_state* st = state_of(ctx);
  const mxArray* potentials = ctx->prhs[ARG_POTENTIALS];
  const mxArray* densities = ctx->prhs[ARG_DENSITIES];
  const mxArray* outputs = ctx->prhs[ARG_OUTPUTS];
  const int32_t ns = (int32_t)mxGetNumberOfElements(potentials);
  ctx->ns = ns;
  if (ns <= 0) {  // no spin channel: the frame ends the call, nothing has been obtained
    ctx->R = 0;
    return;
  }
  st->nout = st->cells_per_spin * ns;
  st->potentials = static_cast<double**>(obtain_buffer(ns, sizeof(double*)));
  st->densities = static_cast<const mxArray**>(obtain_buffer(ns, sizeof(const mxArray*)));
  st->outputs = static_cast<const mxArray**>(obtain_buffer(st->nout, sizeof(const mxArray*)));
  int32_t k = 0;
  for (int32_t s = 0; s < ns; ++s) {
    st->potentials[s] = mxGetPr(mxGetCell(potentials, (mwIndex)s));
    st->densities[s] = mxGetCell(densities, (mwIndex)s);
    const mxArray* cells = mxGetCell(outputs, (mwIndex)s);
    if (st->force)
      for (int32_t t = 0; t < 3; ++t) st->outputs[k++] = mxGetCell(cells, (mwIndex)t);
    if (st->stress)
      for (int32_t t = 3; t < 12; ++t) st->outputs[k++] = mxGetCell(cells, (mwIndex)t);
  }
  st->outputs_sparse = (int)mxIsSparse(st->outputs[0]);
  st->densities_sparse = (int)mxIsSparse(mxGetCell(st->densities[0], 0));
}

void obtain_point_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  st->potential_block = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * ctx->F, sizeof(double)));
}

void obtain_capacity_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  const int64_t C = ctx->batch.capacity;
  st->result_rows = static_cast<double*>(obtain_buffer(st->nout * C, sizeof(double)));
  st->packed_density = static_cast<double*>(obtain_buffer(ctx->ns * (C * (C + 1) / 2), sizeof(double)));
  st->product_scratch = static_cast<double*>(obtain_buffer(2 * C * ctx->F, sizeof(double)));
}

void release_capacity_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  mxFree(st->product_scratch);
  mxFree(st->packed_density);
  mxFree(st->result_rows);
  st->product_scratch = st->packed_density = st->result_rows = nullptr;
}

void release_point_buffers(call_context* ctx) {
  force_state* st = state_of(ctx);
  mxFree(st->potential_block);
  mxFree(st->outputs);
  mxFree(st->densities);
  mxFree(st->potentials);
  st->potential_block = nullptr;
  st->outputs = st->densities = nullptr;
  st->potentials = nullptr;
}

// Every argument the call will use: the frame's inputs (gradients always evaluated), one
// potential and one density container per spin channel, whose matrices the pair map selects, and
// the per-atom vectors of the requested cells, which the scatter-add reaches by atomindex.
void check_arguments(call_context* ctx, argument_checks* ck) {
  force_state* st = state_of(ctx);
  const int32_t ns = check_spin_count(ck, ARG_POTENTIALS);
  if (ns == 0) return;  // collect_inputs ends the call
  const evaluation_stage stage = {ARG_SPECIES, "basisindex", 1};
  check_frame_arguments(ck, ctx, ns, &stage, 1);
  const array_path potentials = argument_path(ck, ARG_POTENTIALS);
  const array_path density_cells = argument_path(ck, ARG_DENSITIES);
  const array_path outputs = argument_path(ck, ARG_OUTPUTS);
  array_path* grids = path_list(ck, ns);
  array_path* densities = path_list(ck, ns);
  array_path* vectors = path_list(ck, (int64_t)st->cells_per_spin * ns);
  int64_t k = 0;
  for (int32_t s = 0; s < ns; ++s) {
    grids[s] = cell_element(ck, &potentials, s);
    densities[s] = cell_element(ck, &density_cells, s);
    const array_path spin = cell_element(ck, &outputs, s);
    for (int32_t t = st->force ? 0 : 3; t < (st->stress ? 12 : 3); ++t) vectors[k++] = cell_element(ck, &spin, t);
  }
  check_grid_functions(ck, grids, ns);
  check_pair_containers(ck, densities, ns, 0);
  check_per_atom_vectors(ck, vectors, k, 0);
}

// The density sums, and the product kernels over up to 3 + 1 (force) or 3 + 3 + 1 (stress)
// factor matrices.
size_t kernel_work_bytes(const call_context* ctx, int32_t capacity) {
  const force_state* st = static_cast<const force_state*>(ctx->state);
  return force_kernel_work_bytes(capacity, ctx->F, st->stress ? 7 : 4);
}

void process_block(call_context* ctx);

const block_pipeline pipeline = {evaluate_orbitals_on_block, form_request,           collect_inputs,
                                 obtain_point_buffers,       obtain_capacity_buffers, release_capacity_buffers,
                                 release_point_buffers,      process_block,           check_arguments,
                                 kernel_work_bytes,          orbital_evaluation_work_bytes};

// Force rows (row a) and stress rows (row r1 + 3b + a) of one spin from one pass of G.
void add_weighted_sums(const force_state* st, int32_t norb, int32_t np, double* spin_rows, const double* v_s,
                       const double* const* derivatives, const double* const* offsets, const double* const* G,
                       const int32_t* mask, void* work) {
  if (st->force)
    grid_to_orbital_product2(1, 3, 1, norb, np, spin_rows, v_s, derivatives, G, mask, st->product_scratch, work);
  if (st->stress) {
    const int32_t r1 = st->force ? 3 : 0;
    grid_to_orbital_product3(1, 3, 3, 1, norb, np, spin_rows + (ptrdiff_t)r1 * norb, v_s, derivatives, offsets,
                             G, mask, st->product_scratch, work);
  }
}

void process_block(call_context* ctx) {
  force_state* st = state_of(ctx);
  const int32_t ns = ctx->ns;
  const int32_t norb = evaluate_stage(ctx, &pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, st->eval_flags);
  const int32_t np = ctx->np;
  const orbital_batch& batch = ctx->batch;
  const int32_t v = value_matrix_index(st->eval_flags);
  const double* const* value = batch.matrix + v;
  const double* const* derivatives = batch.matrix + v + 1;  // d/dx, d/dy, d/dz
  const double* const* offsets = batch.matrix;              // x, y, z (with stress)
  double* G = batch.matrix[ctx->nmat - 1];
  const double* const* G_list = batch.matrix + (ctx->nmat - 1);

  gather_grid_values(ns, st->potentials, np, st->potential_block, ctx->grid_indices);
  // Every element of every spin's packed block is written, absent pairs as 0.
  transfer_pair_matrices(st->densities_sparse, TRANSFER_GATHER, ns, st->densities, norb, st->packed_density,
                         batch.basis_index, batch.disp_index, ctx->pair_map);

  const int32_t rows = st->nout * norb;
  for (int32_t k = 0; k < rows; ++k) st->result_rows[k] = 0.0;

  const int32_t tri = norb * (norb + 1) / 2;
  const int32_t g_count = norb * np;
  for (int32_t s = 0; s < ns; ++s) {
    double* spin_rows = st->result_rows + (ptrdiff_t)s * st->cells_per_spin * norb;
    const double* D_s = st->packed_density + (ptrdiff_t)s * tri;
    const double* v_s = st->potential_block + (ptrdiff_t)s * np;

    // Column pass: G[i][p] = sum_{k <= i} D_s(k, i) phi_k(p).
    for (int32_t k = 0; k < g_count; ++k) G[k] = 0.0;
    density_column_sums(1, 1, norb, np, D_s, G, value, batch.mask, ctx->kernel_work);
    add_weighted_sums(st, norb, np, spin_rows, v_s, derivatives, offsets, G_list, batch.mask, ctx->kernel_work);

    // Row pass: G[i][p] = sum_{j >= i} D_s(i, j) phi_j(p), added onto the same rows.
    for (int32_t k = 0; k < g_count; ++k) G[k] = 0.0;
    density_row_sums(1, 1, norb, np, D_s, G, value, batch.mask, ctx->kernel_work);
    add_weighted_sums(st, norb, np, spin_rows, v_s, derivatives, offsets, G_list, batch.mask, ctx->kernel_work);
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

// Inputs 11; flags at 6 (two entries, nonzero requests, [a, -a] nothing); species 3; grid 5;
// block lists 7; block edge 8; atoms 9; pair map 10; filter 11 (MATLAB argument numbers).
const char* const argument_names[11] = {"per-atom outputs", "density matrices", "species table", "potentials",
                                        "grid info", "component flags", "block atom lists", "block edge",
                                        "atom table", "pair map", "atom filter"};
const plugin_settings settings = {11, 5, 2, 1, ARG_SPECIES, -1, 4, 6, 7, 8, 9, 10, 0, "grid2orbmat_force", argument_names};

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  force_state state;
  memset(&state, 0, sizeof state);
  plugin_frame(&settings, &pipeline, &state, nrhs, prhs);
}
