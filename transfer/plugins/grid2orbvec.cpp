// grid2orbvec: sums grid functions against the atomic orbitals and adds the sums into the
// caller's orbital vectors.
//
//   grid2orbvec(vector_outputs, species_table, grid_inputs, grid_info, component_flags,
//               block_atom_lists, block_edge, atom_table, atom_filter)
//
// For every spin channel s, requested component t and batch row i of every processed block:
//   vector_outputs{s}{t}{d_i}(b_i) += sum_p f_s(p) * q_t(i, p),  p with mask(i, p) != 0,
// q_0 the orbital value, q_1..q_3 its x, y, z derivatives.  No volume element is applied.
// Results are added in output order: spin channels outermost, requested components ascending.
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
  ARG_VECTOR_OUTPUTS = 0,
  ARG_SPECIES = 1,
  ARG_GRID_INPUTS = 2,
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

struct grid2orbvec_state {
  const block_pipeline* pipeline;
  // request
  int32_t T;                        // requested components
  int32_t components[COMPONENT_COUNT];  // the requested t, ascending
  int32_t eval_flags;               // EVAL_GRADIENTS when a derivative is requested, else 0
  // per call
  double** grid_inputs;             // ns grid functions
  const mxArray** outputs;          // T*ns orbital vector containers, output order
  int is_sparse;
  double* grid_values;              // ns*F: f_s(p) at s*np + p
  // per capacity
  double* results;                  // T*ns*C: row k (output order) at k*norb + i
  const double* component_matrix[COMPONENT_COUNT];  // the T batch matrices of the request
};

grid2orbvec_state* state_of(call_context* ctx) { return static_cast<grid2orbvec_state*>(ctx->state); }

void form_request(call_context* ctx) {
  grid2orbvec_state* st = state_of(ctx);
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

// The grid input list and the output container list, spin channel by spin channel; then the one
// dense-or-sparse decision of the call, from the first vector of the first output container.
void collect_inputs(call_context* ctx) {
  grid2orbvec_state* st = state_of(ctx);
  const mxArray* grid_inputs = ctx->prhs[ARG_GRID_INPUTS];
  const mxArray* vector_outputs = ctx->prhs[ARG_VECTOR_OUTPUTS];
  ctx->ns = (int32_t)mxGetNumberOfElements(grid_inputs);
  if (ctx->ns <= 0) {  // no spin channel: the frame ends the call, nothing has been obtained
    ctx->R = 0;
    return;
  }
  const int64_t ns = ctx->ns;
  st->grid_inputs = static_cast<double**>(obtain_buffer(ns, sizeof(double*)));
  st->outputs = static_cast<const mxArray**>(obtain_buffer(st->T * ns, sizeof(const mxArray*)));
  for (int32_t s = 0; s < ctx->ns; ++s) {
    st->grid_inputs[s] = mxGetPr(mxGetCell(grid_inputs, (mwIndex)s));
    const mxArray* spin_outputs = mxGetCell(vector_outputs, (mwIndex)s);
    for (int32_t r = 0; r < st->T; ++r)
      st->outputs[s * st->T + r] = mxGetCell(spin_outputs, (mwIndex)st->components[r]);
  }
  st->is_sparse = mxIsSparse(mxGetCell(st->outputs[0], 0)) ? 1 : 0;
}

void obtain_point_buffers(call_context* ctx) {
  state_of(ctx)->grid_values = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * ctx->F, sizeof(double)));
}

// The result rows at the current capacity, and the component list into the new batch matrices:
// value matrix for t = 0, derivative matrices x, y, z for t = 1, 2, 3.
void obtain_capacity_buffers(call_context* ctx) {
  grid2orbvec_state* st = state_of(ctx);
  st->results = static_cast<double*>(
      obtain_buffer((int64_t)st->T * ctx->ns * ctx->batch.capacity, sizeof(double)));
  const int32_t value = value_matrix_index(st->eval_flags);
  for (int32_t r = 0; r < st->T; ++r) st->component_matrix[r] = ctx->batch.matrix[value + st->components[r]];
}

void release_capacity_buffers(call_context* ctx) {
  grid2orbvec_state* st = state_of(ctx);
  mxFree(st->results);
  st->results = nullptr;
}

void release_point_buffers(call_context* ctx) {
  grid2orbvec_state* st = state_of(ctx);
  mxFree(st->grid_values);
  mxFree(st->outputs);
  mxFree(st->grid_inputs);
  st->grid_values = nullptr;
  st->outputs = nullptr;
  st->grid_inputs = nullptr;
}

// One block: evaluate the orbitals, gather f_s at the block's points, clear the result rows, sum
// against the requested components and add the rows into the output vectors.
// With derivatives requested the rows are formed at the points as the sums need them (a plan of
// the block), which spares writing and reading four batch matrices; values alone are evaluated
// into the batch and summed, which is faster for one product per row and point.  The batch is
// also evaluated in a build that plans no block (orbital_plan.h).
void process_block(call_context* ctx) {
  grid2orbvec_state* st = state_of(ctx);
  orbital_plan plan;
  int32_t norb = st->eval_flags != 0
                     ? plan_stage(ctx, st->pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, &plan)
                     : -1;
  const bool planned = norb >= 0;
  if (!planned) norb = evaluate_stage(ctx, st->pipeline, ctx->prhs[ARG_SPECIES], ctx->basis_field, st->eval_flags);
  const orbital_batch& batch = ctx->batch;
  gather_grid_values(ctx->ns, st->grid_inputs, ctx->np, st->grid_values, ctx->grid_indices);
  const int32_t rows = st->T * ctx->ns;
  zero_doubles(st->results, rows * norb);
  if (planned) {
    for (int32_t s = 0; s < ctx->ns; ++s) {
      double* sums[4];
      const int kind = planned_component_rows(st->T, st->components, st->results + (ptrdiff_t)s * st->T * norb,
                                              norb, sums);
      planned_grid_to_orbital_sums(&plan, st->grid_values + (ptrdiff_t)s * ctx->np, PLANNED_PLAIN, kind, sums);
    }
  } else {
    grid_to_orbital_vector(ctx->ns, st->T, norb, ctx->np, st->results, st->grid_values, st->component_matrix,
                           batch.mask);
  }
  transfer_orbital_vectors(st->is_sparse, TRANSFER_SCATTER_ADD, rows, st->outputs, norb, st->results,
                           batch.basis_index, batch.disp_index);
}

const char* const argument_names[INPUT_COUNT] = {
    "vector outputs", "species table", "grid inputs", "grid info", "component flags",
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
    "grid2orbvec",
    argument_names,
};

// Every argument the call will use: the frame's inputs, one grid function per spin channel, and
// the output containers of the requested components, whose vectors the scatter-add reaches.
void check_arguments(call_context* ctx, argument_checks* ck) {
  grid2orbvec_state* st = state_of(ctx);
  const int32_t ns = check_spin_count(ck, ARG_GRID_INPUTS);
  if (ns == 0) return;  // collect_inputs ends the call
  const evaluation_stage stage = {ARG_SPECIES, "basisindex", st->eval_flags != 0};
  check_frame_arguments(ck, ctx, ns, &stage, 1);
  const array_path inputs = argument_path(ck, ARG_GRID_INPUTS);
  const array_path outputs = argument_path(ck, ARG_VECTOR_OUTPUTS);
  array_path* grids = path_list(ck, ns);
  array_path* containers = path_list(ck, (int64_t)st->T * ns);
  for (int32_t s = 0; s < ns; ++s) {
    grids[s] = cell_element(ck, &inputs, s);
    const array_path spin = cell_element(ck, &outputs, s);
    for (int32_t r = 0; r < st->T; ++r) containers[s * st->T + r] = cell_element(ck, &spin, st->components[r]);
  }
  check_grid_functions(ck, grids, ns);
  check_vector_containers(ck, containers, (int64_t)st->T * ns, 0);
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
  grid2orbvec_state state;
  memset(&state, 0, sizeof state);
  state.pipeline = &pipeline;
  plugin_frame(&settings, &pipeline, &state, nrhs, prhs);
}
