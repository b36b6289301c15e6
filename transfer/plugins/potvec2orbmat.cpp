// potvec2orbmat: orbital-pair matrix elements of a potential given by its coefficients on an
// auxiliary basis.
//
//   potvec2orbmat(potential_coefficients, auxiliary_species_table, matrix_outputs, species_table,
//                 grid_info, component_flags, block_atom_lists, block_edge, atom_table, pair_map,
//                 atom_filter)
//
// Per processed block: the auxiliary functions are evaluated and reduced with the coefficients of
// every spin to V_s (and, on request, its gradient) at the block's points; then the orbitals are
// evaluated on the same points and the pair sums of the ten components are added into the
// matrices chosen through the pair map:
//   t = 0: V phi_i phi_j;  t = 1..3: d_c V phi_i phi_j;  t = 4..6: V d_c phi_i phi_j;
//   t = 7..9: V phi_i d_c phi_j  (i <= j in batch order, no volume element).
#include <string.h>

#include "argument_checks.h"
#include "grid_blocks.h"
#include "orbital_evaluation.h"
#include "pair_containers.h"
#include "pair_kernels.h"
#include "plugin_frame.h"
#include "vector_containers.h"
#include "vector_kernels.h"

namespace {

enum { FLAG_COUNT = 10 };

struct potvec2orbmat_state {
  int32_t nval, ngrad, nrow, ncol, nc;
  int32_t grad_axes[3], row_axes[3], col_axes[3];  // requested axes (0 = x) of each group
  int32_t aux_flags, orbital_flags;                // evaluation flags of the two stages
  const mxArray** coefficients;                    // ns orbital vector containers
  const mxArray** outputs;                         // nc*ns pair matrix containers, output order
  int coefficients_sparse, outputs_sparse;
  double* potential;                               // (ngrad + 1)*ns*F: V_s, then gradient rows
  double* coefficient_buffer;                      // ns*C
  double* packed;                                  // nc*ns*C(C+1)/2
};

potvec2orbmat_state* state_of(call_context* ctx) { return static_cast<potvec2orbmat_state*>(ctx->state); }

int64_t packed_size(int64_t rows) { return rows * (rows + 1) / 2; }

void form_request(call_context* ctx) {
  potvec2orbmat_state* st = state_of(ctx);
  st->nval = ctx->requested[0];
  st->ngrad = st->nrow = st->ncol = 0;
  for (int32_t c = 0; c < 3; ++c) {
    if (ctx->requested[1 + c]) st->grad_axes[st->ngrad++] = c;
    if (ctx->requested[4 + c]) st->row_axes[st->nrow++] = c;
    if (ctx->requested[7 + c]) st->col_axes[st->ncol++] = c;
  }
  st->nc = st->nval + st->ngrad + st->nrow + st->ncol;
  st->aux_flags = st->ngrad > 0 ? EVAL_GRADIENTS : 0;
  st->orbital_flags = st->nrow + st->ncol > 0 ? EVAL_GRADIENTS : 0;
  const int gradients = st->aux_flags != 0 || st->orbital_flags != 0;
  ctx->R = st->nc;
  ctx->nmat = gradients ? 4 : 1;
  ctx->scratch_gradients = gradients;
}

// Output list: (s, 0) for every s; then per spin its requested 1..3; then 4..6; then 7..9.
void collect_inputs(call_context* ctx) {
  potvec2orbmat_state* st = state_of(ctx);
  const mxArray* coefficient_cells = ctx->prhs[0];
  const mxArray* matrix_outputs = ctx->prhs[2];
  ctx->ns = (int32_t)mxGetNumberOfElements(coefficient_cells);
  if (ctx->ns <= 0) {
    ctx->R = 0;
    return;
  }
  const int32_t ns = ctx->ns;
  st->coefficients = static_cast<const mxArray**>(obtain_buffer(ns, sizeof(mxArray*)));
  st->outputs = static_cast<const mxArray**>(obtain_buffer((int64_t)st->nc * ns, sizeof(mxArray*)));
  for (int32_t s = 0; s < ns; ++s) st->coefficients[s] = mxGetCell(coefficient_cells, (mwIndex)s);

  int32_t k = 0;
  if (st->nval)
    for (int32_t s = 0; s < ns; ++s) st->outputs[k++] = mxGetCell(mxGetCell(matrix_outputs, (mwIndex)s), 0);
  const struct {
    int32_t first_component, count;
    const int32_t* axes;
  } groups[3] = {{1, st->ngrad, st->grad_axes}, {4, st->nrow, st->row_axes}, {7, st->ncol, st->col_axes}};
  for (const auto& g : groups)
    for (int32_t s = 0; s < ns; ++s) {
      const mxArray* spin_cells = g.count > 0 ? mxGetCell(matrix_outputs, (mwIndex)s) : nullptr;
      for (int32_t r = 0; r < g.count; ++r)
        st->outputs[k++] = mxGetCell(spin_cells, (mwIndex)(g.first_component + g.axes[r]));
    }

  st->coefficients_sparse = mxIsSparse(mxGetCell(st->coefficients[0], 0));
  st->outputs_sparse = mxIsSparse(mxGetCell(st->outputs[0], 0));
}

void obtain_point_buffers(call_context* ctx) {
  potvec2orbmat_state* st = state_of(ctx);
  st->potential = static_cast<double*>(obtain_buffer((int64_t)(st->ngrad + 1) * ctx->ns * ctx->F, sizeof(double)));
}

void obtain_capacity_buffers(call_context* ctx) {
  potvec2orbmat_state* st = state_of(ctx);
  const int64_t C = ctx->batch.capacity;
  st->coefficient_buffer = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * C, sizeof(double)));
  st->packed = static_cast<double*>(obtain_buffer((int64_t)st->nc * ctx->ns * packed_size(C), sizeof(double)));
}

void release_capacity_buffers(call_context* ctx) {
  potvec2orbmat_state* st = state_of(ctx);
  mxFree(st->packed);
  mxFree(st->coefficient_buffer);
  st->packed = st->coefficient_buffer = nullptr;
}

void release_point_buffers(call_context* ctx) {
  potvec2orbmat_state* st = state_of(ctx);
  mxFree(st->potential);
  mxFree(st->outputs);
  mxFree(st->coefficients);
}

// Every argument the call will use: the frame's inputs with both evaluation stages (auxiliary
// functions numbered by potentialbasisindex, orbitals by basisindex), one coefficient container
// per spin channel, whose vectors the auxiliary gather reaches, and the matrix containers of the
// requested components, whose matrices the pair map selects.
void check_arguments(call_context* ctx, argument_checks* ck) {
  potvec2orbmat_state* st = state_of(ctx);
  const int32_t ns = check_spin_count(ck, 0);
  if (ns == 0) return;  // collect_inputs ends the call
  const evaluation_stage stages[2] = {{1, "potentialbasisindex", st->aux_flags != 0},
                                      {3, "basisindex", st->orbital_flags != 0}};
  check_frame_arguments(ck, ctx, ns, stages, 2);
  const array_path coefficient_cells = argument_path(ck, 0);
  const array_path outputs = argument_path(ck, 2);
  array_path* coefficients = path_list(ck, ns);
  array_path* containers = path_list(ck, (int64_t)st->nc * ns);
  int64_t k = 0;
  for (int32_t s = 0; s < ns; ++s) {
    coefficients[s] = cell_element(ck, &coefficient_cells, s);
    const array_path spin = cell_element(ck, &outputs, s);
    for (int32_t t = 0; t < FLAG_COUNT; ++t)
      if (ctx->requested[t]) containers[k++] = cell_element(ck, &spin, t);
  }
  check_vector_containers(ck, coefficients, ns, 0);
  check_pair_containers(ck, containers, k, 1);
}

// The pair kernels' work memory for up to C rows and F points.
size_t kernel_work_bytes(const call_context* ctx, int32_t capacity) {
  return pair_kernel_work_bytes(capacity, ctx->F);
}

void process_block(call_context* ctx);

const block_pipeline pipeline = {evaluate_orbitals_on_block, form_request,
                                 collect_inputs,             obtain_point_buffers,
                                 obtain_capacity_buffers,    release_capacity_buffers,
                                 release_point_buffers,      process_block,
                                 check_arguments,            kernel_work_bytes,
                                 orbital_evaluation_work_bytes};

void process_block(call_context* ctx) {
  potvec2orbmat_state* st = state_of(ctx);
  const int32_t ns = ctx->ns, np = ctx->np;
  const orbital_batch& b = ctx->batch;

  // Auxiliary stage: V_s and its requested gradient rows on the block's points.
  const int32_t naux = evaluate_stage(ctx, &pipeline, ctx->prhs[1], ctx->potential_basis_field, st->aux_flags);
  transfer_orbital_vectors(st->coefficients_sparse, TRANSFER_GATHER, ns, st->coefficients, naux,
                           st->coefficient_buffer, b.basis_index, b.disp_index);
  zero_doubles(st->potential, (st->ngrad + 1) * ns * np);
  const double* value_rows[1] = {b.matrix[0]};
  orbital_vector_to_grid(ns, 1, naux, np, st->coefficient_buffer, st->potential, value_rows, b.mask);
  if (st->ngrad > 0) {
    const double* gradient_rows[3];
    for (int32_t r = 0; r < st->ngrad; ++r) gradient_rows[r] = b.matrix[1 + st->grad_axes[r]];
    orbital_vector_to_grid(ns, st->ngrad, naux, np, st->coefficient_buffer, st->potential + (int64_t)ns * np,
                           gradient_rows, b.mask);
  }

  // Orbital stage: a growth here repeats only this evaluation; the potential buffer is point-sized.
  const int32_t norb = evaluate_stage(ctx, &pipeline, ctx->prhs[3], ctx->basis_field, st->orbital_flags);
  const int64_t tri = packed_size(norb);
  zero_doubles(st->packed, (int32_t)(st->nc * ns * tri));
  const double* values[1] = {b.matrix[0]};
  double* temp = ctx->scratch;  // the point records are no longer needed once the orbitals are evaluated
  double* out = st->packed;
  if (st->nval) {
    grid_to_pair_matrix(ns, 1, 1, norb, np, out, st->potential, values, values, b.mask, temp, ctx->kernel_work);
    out += ns * tri;
  }
  if (st->ngrad > 0) {
    grid_to_pair_matrix(st->ngrad * ns, 1, 1, norb, np, out, st->potential + (int64_t)ns * np, values, values,
                        b.mask, temp, ctx->kernel_work);
    out += (int64_t)st->ngrad * ns * tri;
  }
  if (st->nrow > 0) {
    const double* row_factors[3];
    for (int32_t r = 0; r < st->nrow; ++r) row_factors[r] = b.matrix[1 + st->row_axes[r]];
    grid_to_pair_matrix(ns, st->nrow, 1, norb, np, out, st->potential, row_factors, values, b.mask,
                        temp, ctx->kernel_work);
    out += (int64_t)st->nrow * ns * tri;
  }
  if (st->ncol > 0) {
    const double* col_factors[3];
    for (int32_t r = 0; r < st->ncol; ++r) col_factors[r] = b.matrix[1 + st->col_axes[r]];
    grid_to_pair_matrix(ns, 1, st->ncol, norb, np, out, st->potential, values, col_factors, b.mask,
                        temp, ctx->kernel_work);
  }
  transfer_pair_matrices(st->outputs_sparse, TRANSFER_SCATTER_ADD, st->nc * ns, st->outputs, norb, st->packed,
                         b.basis_index, b.disp_index, ctx->pair_map);
}

// Arguments (0-based): 0 coefficients, 1 auxiliary species, 2 outputs, 3 species, 4 grid,
// 5 flags, 6 block lists, 7 block edge, 8 atoms, 9 pair map, 10 filter.
const char* const argument_names[11] = {
    "potential coefficients", "auxiliary species table", "matrix outputs", "species table", "grid info",
    "component flags", "block atom lists", "block edge", "atom table", "pair map", "atom filter"};
const plugin_settings settings = {11, 5, FLAG_COUNT, 0, 1, 3, 4, 6, 7, 8, 9, 10, 1, "potvec2orbmat", argument_names};

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  potvec2orbmat_state state;
  memset(&state, 0, sizeof state);
  plugin_frame(&settings, &pipeline, &state, nrhs, prhs);
}
