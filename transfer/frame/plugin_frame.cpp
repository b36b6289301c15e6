// The plug-in frame shared by the seven transfer plug-ins.
#include "plugin_frame.h"

#include <string.h>

#include "argument_checks.h"
#include "grid_blocks.h"
#include "orbital_evaluation.h"
#include "orbital_plan.h"

// Stored by every transfer plug-in's mexfilerequiredapiversion: the release that built it and the
// large-array (64-bit index) interface it requires.
//
// MATLAB's mex defines MATLAB_MEX_FILE and links its own version object into every MEX file, which
// defines this export; a second definition here would make that link fail with a multiple
// definition.  The test host and Octave (mkoctfile --mex) provide none, so there the plug-ins keep
// their own.
#if !defined(MATLAB_MEX_FILE)
static const uint32_t built_by_release = 131483u;   // 0x0002019B
static const uint32_t target_api = 0x07300000u;     // 120586240

MEX_EXPORT void mexfilerequiredapiversion(uint32_t* built_by, uint32_t* target) {
  *built_by = built_by_release;
  *target = target_api;
}
#endif

static const char* const wrong_input_count = "The number of input parameters is not correct !!!";

void* obtain_buffer(int64_t count, size_t element_size) {
  return mxMalloc((size_t)(count > 0 ? count : 0) * element_size);
}

int32_t value_matrix_index(int32_t eval_flags) { return (eval_flags & EVAL_OFFSETS) ? 3 : 0; }

int32_t angular_channel_count(const mxArray* species_table) {
  int32_t largest = 0;
  const size_t n = mxGetNumberOfElements(species_table);
  for (size_t i = 0; i < n; ++i) {
    // An unset field (NULL in MATLAB) holds no entries, like an empty one.
    const mxArray* ell = mxGetField(species_table, (mwIndex)i, "ell");
    if (!ell) continue;
    const int32_t count = (int32_t)mxGetNumberOfElements(ell);
    const int32_t* values = static_cast<const int32_t*>(mxGetData(ell));
    for (int32_t k = 0; k < count; ++k)
      if (values[k] > largest) largest = values[k];
  }
  return largest + 1;
}

void zero_doubles(double* values, int32_t n) {
  for (int32_t k = 0; k < n; ++k) values[k] = 0.0;
}

// Work memory of `bytes` bytes, or null when nothing is needed.
static void* obtain_work(size_t bytes) { return bytes > 0 ? obtain_kernel_work(bytes) : nullptr; }

// Obtains the frame's capacity-sized buffers at ctx->batch.capacity and the plug-in's own.  The
// work memory lent to the kernels and to the evaluation or plans belongs to them: the kernels'
// grows with the rows, and a plan holds room for C rows (an evaluation's needs only F points, but
// shares the plans' piece).
static void obtain_capacity_buffers(call_context* ctx, const block_pipeline* pipeline) {
  orbital_batch& b = ctx->batch;
  const int64_t C = b.capacity, F = ctx->F;
  b.nmat = ctx->nmat;
  b.basis_index = static_cast<int32_t*>(obtain_buffer(C, sizeof(int32_t)));
  b.atom_index = static_cast<int32_t*>(obtain_buffer(C, sizeof(int32_t)));
  b.disp_index = static_cast<int32_t*>(obtain_buffer(C, sizeof(int32_t)));
  b.mask = static_cast<int32_t*>(obtain_buffer(C * F, sizeof(int32_t)));
  b.matrices = static_cast<double*>(obtain_buffer(b.nmat * C * F, sizeof(double)));
  for (int k = 0; k < MAX_BATCH_MATRICES; ++k) b.matrix[k] = k < b.nmat ? b.matrices + k * C * F : nullptr;
  b.norb = 0;
  ctx->kernel_work = obtain_work(pipeline->kernel_work_bytes ? pipeline->kernel_work_bytes(ctx, b.capacity) : 0);
  size_t orbital_bytes = 0;
  if (ctx->planning)
    orbital_bytes = plan_work_bytes(ctx->longest_list, b.capacity, ctx->F, ctx->w);
  else if (pipeline->evaluation_work_bytes)
    orbital_bytes = pipeline->evaluation_work_bytes(ctx->F, ctx->w, ctx->scratch_gradients ? EVAL_GRADIENTS : 0);
  ctx->orbital_work = obtain_work(orbital_bytes);
  pipeline->obtain_capacity_buffers(ctx);
}

static void release_capacity_buffers(call_context* ctx, const block_pipeline* pipeline) {
  orbital_batch& b = ctx->batch;
  pipeline->release_capacity_buffers(ctx);
  release_kernel_work(ctx->orbital_work);
  release_kernel_work(ctx->kernel_work);
  ctx->orbital_work = ctx->kernel_work = nullptr;
  mxFree(b.matrices);
  mxFree(b.mask);
  mxFree(b.disp_index);
  mxFree(b.atom_index);
  mxFree(b.basis_index);
  b.matrices = nullptr;
  b.mask = b.disp_index = b.atom_index = b.basis_index = nullptr;
}

// Releases every capacity-sized buffer, grows C by 256 and obtains them again.
static void grow_capacity(call_context* ctx, const block_pipeline* pipeline) {
  release_capacity_buffers(ctx, pipeline);
  ctx->batch.capacity += ORBITAL_BATCH_CAPACITY_STEP;
  obtain_capacity_buffers(ctx, pipeline);
}

int32_t evaluate_stage(call_context* ctx, const block_pipeline* pipeline,
                       const mxArray* species_table, int32_t basis_field, int32_t eval_flags) {
  orbital_batch& b = ctx->batch;
  for (;;) {
    int32_t norb = 0;
    const int32_t overflow =
        pipeline->evaluate(ctx->atom_table, species_table, ctx->atom_list, ctx->np, ctx->coordinates,
                           eval_flags, basis_field, &norb, b.matrix, b.mask, b.basis_index,
                           b.atom_index, b.disp_index, b.capacity, ctx->w, ctx->scratch, ctx->orbital_work);
    if (overflow == 0) {
      b.norb = norb;
      return norb;
    }
    grow_capacity(ctx, pipeline);
  }
}

int32_t plan_stage(call_context* ctx, const block_pipeline* pipeline, const mxArray* species_table,
                   int32_t basis_field, orbital_plan* plan) {
  orbital_batch& b = ctx->batch;
  if (!ctx->planning) return -1;
  for (;;) {
    int32_t norb = 0;
    const int32_t overflow =
        plan_orbitals_on_block(ctx->atom_table, species_table, ctx->atom_list, ctx->np, ctx->coordinates, basis_field,
                               &norb, b.basis_index, b.atom_index, b.disp_index, b.capacity, ctx->w, &ctx->radial_quads,
                               plan, ctx->orbital_work);
    if (overflow < 0) return -1;
    if (overflow == 0) {
      b.norb = norb;
      return norb;
    }
    grow_capacity(ctx, pipeline);
  }
}

// Reads the component flags and marks the requested entries; returns 0 when nothing is requested.
static int read_request(const plugin_settings* s, call_context* ctx) {
  const int32_t* flags = static_cast<const int32_t*>(mxGetData(ctx->prhs[s->flags_arg]));
  int any = 0;
  for (int k = 0; k < s->flag_count; ++k) {
    ctx->flags[k] = flags[k];
    ctx->requested[k] = s->force_flag_rule ? flags[k] != 0 : flags[k] > 0;
    any |= ctx->requested[k];
  }
  if (s->force_flag_rule && ctx->requested[0] && ctx->requested[1]) {
    // The sum is formed as a signed 32-bit integer with wrap-around: [a, -a] requests nothing.
    const int32_t sum = (int32_t)((uint32_t)ctx->flags[0] + (uint32_t)ctx->flags[1]);
    if (sum == 0) any = 0;
  }
  return any;
}

void plugin_frame(const plugin_settings* s, const block_pipeline* pipeline, void* state, int nrhs,
                  const mxArray** prhs) {
  if (nrhs != s->input_count) {
    mexErrMsgTxt(wrong_input_count);
    return;
  }
  call_context ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.nrhs = nrhs;
  ctx.prhs = prhs;
  ctx.state = state;

  // Nothing is obtained or written before every argument the call uses has passed its checks.
  argument_checks checks;
  begin_argument_checks(&checks, s, prhs);
  check_component_flags(&checks);
  if (!read_request(s, &ctx)) return;
  pipeline->form_request(&ctx);
  if (ctx.R <= 0) return;
  if (pipeline->check_arguments) {
    pipeline->check_arguments(&ctx, &checks);
    // What the checks found for the work memory: the longest list a plan can hold, and the quad
    // tables of every radial function of the species in use.  A pipeline without checks plans
    // nothing.
    ctx.longest_list = checks.longest_list;
    ctx.radial_quads_bytes = checks.radial_quads_bytes;
  } else {
    ctx.plans = 0;
  }
  end_argument_checks(&checks);

  pipeline->collect_inputs(&ctx);
  if (ctx.R <= 0) return;  // a call without spin channels: the pipeline obtained nothing

  ctx.w = angular_channel_count(prhs[s->species_arg]);
  if (s->species2_arg >= 0) {
    const int32_t w2 = angular_channel_count(prhs[s->species2_arg]);
    if (w2 > ctx.w) ctx.w = w2;
  }

  ctx.block_lists = prhs[s->block_lists_arg];
  ctx.block_count = (int32_t)mxGetNumberOfElements(ctx.block_lists);
  ctx.E = static_cast<const int32_t*>(mxGetData(prhs[s->block_edge_arg]))[0];
  ctx.F = ctx.E * ctx.E * ctx.E;
  ctx.atom_table = prhs[s->atom_table_arg];
  if (s->potential_basis) ctx.potential_basis_field = mxGetFieldNumber(ctx.atom_table, "potentialbasisindex");
  ctx.basis_field = mxGetFieldNumber(ctx.atom_table, "basisindex");
  ctx.pair_map = s->pair_map_arg >= 0 ? prhs[s->pair_map_arg] : nullptr;
  ctx.filter = prhs[s->filter_arg];
  ctx.has_filter = !mxIsEmpty(ctx.filter);

  // Work buffers: point-sized ones once per call, capacity-sized ones at C = 256, among them the
  // work memory lent to the kernels, the evaluation and the plans; with plans, the quad tables of
  // every radial function in use.  Nothing else is obtained until the call ends, except by a
  // capacity growth (grow_capacity), so that a call whose buffers cannot all be had ends before
  // any output is touched.
  ctx.batch.capacity = ORBITAL_BATCH_CAPACITY_STEP;
  ctx.planning = ctx.plans && plan_work_bytes(ctx.longest_list, ctx.batch.capacity, ctx.F, ctx.w) > 0;
  const int64_t F = ctx.F;
  ctx.coordinates = static_cast<double*>(obtain_buffer(3 * F, sizeof(double)));
  ctx.grid_indices = static_cast<int32_t*>(obtain_buffer(F, sizeof(int32_t)));
  ctx.scratch = static_cast<double*>(
      obtain_buffer(F * point_scratch_stride(ctx.w, ctx.scratch_gradients), sizeof(double)));
  pipeline->obtain_point_buffers(&ctx);
  void* quads_memory = ctx.planning ? obtain_work(ctx.radial_quads_bytes) : nullptr;
  lend_radial_quads(&ctx.radial_quads, quads_memory, ctx.radial_quads_bytes);
  obtain_capacity_buffers(&ctx, pipeline);

  load_grid_descriptor(prhs[s->grid_info_arg], ctx.E);

  for (int32_t b = 0; b < ctx.block_count; ++b) {
    // A cell never assigned (NULL in MATLAB) is an empty list.
    const mxArray* list = mxGetCell(ctx.block_lists, (mwIndex)b);
    if (!list || mxIsEmpty(list)) continue;
    if (ctx.has_filter && lists_are_disjoint(ctx.filter, list) != 0) continue;
    ctx.block = b;
    ctx.atom_list = list;
    block_grid_points(b, &ctx.np, ctx.coordinates, ctx.grid_indices);
    pipeline->process_block(&ctx);
  }

  release_capacity_buffers(&ctx, pipeline);
  release_kernel_work(quads_memory);
  pipeline->release_point_buffers(&ctx);
  mxFree(ctx.scratch);
  mxFree(ctx.grid_indices);
  mxFree(ctx.coordinates);
}
