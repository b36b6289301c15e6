// orbvec2grid: builds grid functions from orbital coefficient vectors and writes them into the
// caller's grid arrays at the points of the processed blocks.
//
//   orbvec2grid(orbital_coefficients, species_table, grid_outputs, grid_info, component_flags,
//               block_atom_lists, block_edge, atom_table, atom_filter)
//
// For every spin channel s, requested component t and point p of every processed block:
//   grid_outputs{s}{t}(p) = sum_i c_s(i) * q_t(i, p),  rows i with mask(i, p) != 0, ascending,
// c_s(i) = orbital_coefficients{s}{d_i}(b_i) (0 where a sparse vector stores nothing), q_0 the
// orbital value, q_1..q_3 its x, y, z derivatives.  The values are assigned, not added; points
// of skipped blocks keep theirs.  Output order: spin channels outermost, components ascending.
#include <stddef.h>
#include <string.h>

#include "argument_checks.h"
#include "grid_blocks.h"
#include "orbital_evaluation.h"
#include "planned_orbital_sums.h"
#include "plugin_frame.h"
#include "vector_containers.h"
#include "vector_kernels.h"

namespace {

// Argument positions (0-based).
enum {
  ARG_COEFFICIENTS = 0,
  ARG_SPECIES = 1,
  ARG_GRID_OUTPUTS = 2,
  ARG_GRID_INFO = 3,
  ARG_FLAGS = 4,
  ARG_BLOCK_LISTS = 5,
  ARG_BLOCK_EDGE = 6,
  ARG_ATOMS = 7,
  ARG_FILTER = 8,
  INPUT_COUNT = 9
};

// Components: the orbital value and its three Cartesian derivatives.
enum { COMPONENT_COUNT = 4 };

struct orbvec2grid_state {
  const block_pipeline* pipeline;
  // request
  int32_t T;                            // requested components
  int32_t components[COMPONENT_COUNT];  // the requested t, ascending
  int32_t eval_flags;                   // EVAL_GRADIENTS when a derivative is requested, else 0
  // per call
  const mxArray** coefficients;         // ns orbital vector containers
  double** outputs;                     // T*ns grid functions, output order
  int is_sparse;
  double* results;                      // T*ns*F: row k (output order) at k*np + p
  // per capacity
  double* coefficient_buffer;           // ns*C: c_s(i) at s*norb + i
  const double* component_matrix[COMPONENT_COUNT];  // the T batch matrices of the request
};

orbvec2grid_state* state_of(call_context* ctx) { return static_cast<orbvec2grid_state*>(ctx->state); }

void form_request(call_context* ctx) {
  orbvec2grid_state* st = state_of(ctx);
  st->T = 0;
  for (int t = 0; t < COMPONENT_COUNT; ++t)
    if (ctx->requested[t]) st->components[st->T++] = t;
  const int gradients = ctx->requested[1] || ctx->requested[2] || ctx->requested[3];
  st->eval_flags = gradients ? EVAL_GRADIENTS : 0;
  ctx->R = st->T;
  ctx->nmat = gradients ? 4 : 1;
  ctx->scratch_gradients = gradients;
  ctx->plans = gradients;  // derivatives: every block is planned where the level plans
}

// The coefficient container list and the output grid list, spin channel by spin channel; then
// the one dense-or-sparse decision of the call, from the first vector of spin channel 0.
void collect_inputs(call_context* ctx) {
  orbvec2grid_state* st = state_of(ctx);
  const mxArray* coefficients = ctx->prhs[ARG_COEFFICIENTS];
  const mxArray* grid_outputs = ctx->prhs[ARG_GRID_OUTPUTS];
  ctx->ns = (int32_t)mxGetNumberOfElements(coefficients);
  if (ctx->ns <= 0) {  // no spin channel: the frame ends the call, nothing has been obtained
    ctx->R = 0;
    return;
  }
  const int64_t ns = ctx->ns;
  st->coefficients = static_cast<const mxArray**>(obtain_buffer(ns, sizeof(const mxArray*)));
  st->outputs = static_cast<double**>(obtain_buffer(st->T * ns, sizeof(double*)));
  for (int32_t s = 0; s < ctx->ns; ++s) {
    st->coefficients[s] = mxGetCell(coefficients, (mwIndex)s);
    const mxArray* spin_outputs = mxGetCell(grid_outputs, (mwIndex)s);
    for (int32_t r = 0; r < st->T; ++r)
      st->outputs[s * st->T + r] = mxGetPr(mxGetCell(spin_outputs, (mwIndex)st->components[r]));
  }
  st->is_sparse = mxIsSparse(mxGetCell(st->coefficients[0], 0)) ? 1 : 0;
}

void obtain_point_buffers(call_context* ctx) {
  orbvec2grid_state* st = state_of(ctx);
  st->results = static_cast<double*>(obtain_buffer((int64_t)st->T * ctx->ns * ctx->F, sizeof(double)));
}

// The coefficient buffer at the current capacity, and the component list into the new batch
// matrices: value matrix for t = 0, derivative matrices x, y, z for t = 1, 2, 3.
void obtain_capacity_buffers(call_context* ctx) {
  orbvec2grid_state* st = state_of(ctx);
  st->coefficient_buffer =
      static_cast<double*>(obtain_buffer((int64_t)ctx->ns * ctx->batch.capacity, sizeof(double)));
  const int32_t value = value_matrix_index(st->eval_flags);
  for (int32_t r = 0; r < st->T; ++r) st->component_matrix[r] = ctx->batch.matrix[value + st->components[r]];
}

void release_capacity_buffers(call_context* ctx) {
  orbvec2grid_state* st = state_of(ctx);
  mxFree(st->coefficient_buffer);
  st->coefficient_buffer = nullptr;
}

void release_point_buffers(call_context* ctx) {
  orbvec2grid_state* st = state_of(ctx);
  mxFree(st->results);
  mxFree(st->outputs);
  mxFree(st->coefficients);
  st->results = nullptr;
  st->outputs = nullptr;
  st->coefficients = nullptr;
}

// One block: evaluate the orbitals, gather their coefficients (the gather writes every element
// the kernel reads, so the buffer is not cleared), clear the point results, sum the requested
// components and assign the results to the block's grid points.
// With derivatives requested the rows are formed at the points as the sums need them (a plan of
// the block), which spares writing and reading four batch matrices; values alone are evaluated
// into the batch and summed, which is faster for one product per row and point.  The batch is
// also evaluated in a build that plans no block (orbital_plan.h).
void process_block(call_context* ctx) {
  orbvec2grid_state* st = state_of(ctx);
  orbital_plan plan;
  int32_t norb = st->eval_flags != 0
                     ? plan_stage(ctx, st->pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, &plan)
                     : -1;
  const bool planned = norb >= 0;
  if (!planned) norb = evaluate_stage(ctx, st->pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, st->eval_flags);
  const orbital_batch& batch = ctx->batch;
  transfer_orbital_vectors(st->is_sparse, TRANSFER_GATHER, ctx->ns, st->coefficients, norb,
                           st->coefficient_buffer, batch.basis_index, batch.disp_index);
  const int32_t rows = st->T * ctx->ns;
  zero_doubles(st->results, rows * ctx->np);
  if (planned) {
    for (int32_t s = 0; s < ctx->ns; ++s) {
      double* out[4];
      const int kind = planned_component_rows(st->T, st->components,
                                              st->results + (ptrdiff_t)s * st->T * ctx->np, ctx->np, out);
      planned_orbital_to_grid_sums(&plan, st->coefficient_buffer + (ptrdiff_t)s * norb, kind, out);
    }
  } else {
    orbital_vector_to_grid(ctx->ns, st->T, norb, ctx->np, st->coefficient_buffer, st->results,
                           st->component_matrix, batch.mask);
  }
  scatter_grid_values(rows, st->outputs, ctx->np, st->results, ctx->grid_indices);
}

const char* const argument_names[INPUT_COUNT] = {
    "orbital coefficients", "species table", "grid outputs", "grid info", "component flags",
    "block atom lists", "block edge", "atom table", "atom filter"};

const plugin_settings settings = {
    INPUT_COUNT,      // inputs
    ARG_FLAGS,        // component flags
    COMPONENT_COUNT,  // four entries
    0,                // an entry requests when it is greater than 0
    ARG_SPECIES,      // species table
    -1,               // no auxiliary species table
    ARG_GRID_INFO,
    ARG_BLOCK_LISTS,
    ARG_BLOCK_EDGE,
    ARG_ATOMS,
    -1,               // no pair map
    ARG_FILTER,
    0,                // no auxiliary basis index
    "orbvec2grid",
    argument_names,
};

// Every argument the call will use: the frame's inputs, one coefficient container per spin
// channel, whose vectors the gather reaches, and the grid functions of the requested components.
void check_arguments(call_context* ctx, argument_checks* ck) {
  orbvec2grid_state* st = state_of(ctx);
  const int32_t ns = check_spin_count(ck, ARG_COEFFICIENTS);
  if (ns == 0) return;  // collect_inputs ends the call
  const evaluation_stage stage = {ARG_SPECIES, "basisindex", st->eval_flags != 0};
  check_frame_arguments(ck, ctx, ns, &stage, 1);
  const array_path coefficients = argument_path(ck, ARG_COEFFICIENTS);
  const array_path outputs = argument_path(ck, ARG_GRID_OUTPUTS);
  array_path* containers = path_list(ck, ns);
  array_path* grids = path_list(ck, (int64_t)st->T * ns);
  for (int32_t s = 0; s < ns; ++s) {
    containers[s] = cell_element(ck, &coefficients, s);
    const array_path spin = cell_element(ck, &outputs, s);
    for (int32_t r = 0; r < st->T; ++r) grids[s * st->T + r] = cell_element(ck, &spin, st->components[r]);
  }
  check_vector_containers(ck, containers, ns, 0);
  check_grid_functions(ck, grids, (int64_t)st->T * ns);
}

}  // namespace

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  const block_pipeline pipeline = {evaluate_orbitals_on_block, form_request, collect_inputs,
                                   obtain_point_buffers,       obtain_capacity_buffers,
                                   release_capacity_buffers,   release_point_buffers,
                                   process_block,              check_arguments,
                                   nullptr /* the vector kernels need no work */,
                                   orbital_evaluation_work_bytes};
  orbvec2grid_state state;
  memset(&state, 0, sizeof state);
  state.pipeline = &pipeline;
  plugin_frame(&settings, &pipeline, &state, nrhs, prhs);
}
