// A test-only plug-in that runs the transfer frame with a substitute orbital evaluation, so that
// the frame's flag rules, skip rules, buffers and capacity protocol can be observed on their own.
//
// Settings follow grid2orbvec (9 inputs, 4 flags at argument 5, per-spin input 3, species 2,
// grid 4, block lists 6, block edge 7, atoms 8, filter 9); with 2 flags at argument 5 and the
// force rule when the species table argument is the string 'force'.  The substitute evaluation
// needs as many rows as the first entry of the block's atom list and fills nothing else.  Every
// evaluation is logged as (block, capacity, result) for the test to read through frame_probe_log.
//
// Its pipeline asks the frame for work memory as a plug-in does: 8 bytes per row of capacity for
// its kernels and 8 bytes per point and angular channel for its evaluation, which writes all of
// its lent work memory.  With every evaluation it logs what it was lent and how many mxMalloc
// calls the call had made so far (frame_probe_work_log), for the test to see that nothing is
// obtained between the first block and the end of the call except at a capacity growth.
#include <stdint.h>
#include <string.h>

#include "mexhost.h"
#include "plugin_frame.h"

namespace {

struct probe_event {
  int32_t block, capacity, result, np;
};

// At one evaluation: mxMalloc calls so far, and the lent work memory of the kernels and of the
// evaluation (1 when present and 64-byte aligned).
struct probe_work {
  int32_t allocations, kernel_work, orbital_work;
};

probe_event events[4096];
probe_work work_events[4096];
int event_count = 0;
int32_t last_ns = 0;
int32_t last_w = 0;

int32_t substitute_evaluation(const mxArray*, const mxArray*, const mxArray* atom_list, int32_t,
                              const double*, int32_t, int32_t, int32_t* norb_out, double* const*,
                              int32_t*, int32_t*, int32_t*, int32_t*, int32_t capacity, int32_t,
                              double*, void*) {
  const int32_t rows = static_cast<const int32_t*>(mxGetData(atom_list))[0];
  *norb_out = rows;
  return rows > capacity ? 1 : 0;
}

struct probe_state {
  double* per_spin;  // a capacity-sized buffer of the plug-in's own, to see it follow C
  double* point_sized;
};

void form_request(call_context* ctx) {
  int R = 0;
  for (int k = 0; k < MAX_COMPONENT_FLAGS; ++k) R += ctx->requested[k];
  ctx->R = R;
  ctx->nmat = 1;
  ctx->scratch_gradients = 0;
}

void collect_inputs(call_context* ctx) { ctx->ns = (int32_t)mxGetNumberOfElements(ctx->prhs[2]); }

void obtain_point_buffers(call_context* ctx) {
  probe_state* s = static_cast<probe_state*>(ctx->state);
  s->point_sized = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * ctx->F, sizeof(double)));
}

void obtain_capacity_buffers(call_context* ctx) {
  probe_state* s = static_cast<probe_state*>(ctx->state);
  s->per_spin = static_cast<double*>(obtain_buffer((int64_t)ctx->ns * ctx->batch.capacity, sizeof(double)));
}

void release_capacity_buffers(call_context* ctx) { mxFree(static_cast<probe_state*>(ctx->state)->per_spin); }

size_t kernel_work_bytes(const call_context*, int32_t capacity) { return (size_t)capacity * 8; }
size_t evaluation_work_bytes(int32_t np, int32_t w, int32_t) { return (size_t)np * w * 8; }

int32_t lent(const void* work) { return work != nullptr && reinterpret_cast<uintptr_t>(work) % 64 == 0; }
void release_point_buffers(call_context* ctx) { mxFree(static_cast<probe_state*>(ctx->state)->point_sized); }

int32_t logging_evaluation(const mxArray* atoms, const mxArray* species, const mxArray* atom_list,
                           int32_t np, const double* xyz, int32_t flags, int32_t field,
                           int32_t* norb_out, double* const* m, int32_t* mask, int32_t* bi,
                           int32_t* ai, int32_t* di, int32_t capacity, int32_t w, double* scratch, void* work);
void process_block_logged(call_context* ctx);

const block_pipeline logged_pipeline = {logging_evaluation, form_request, collect_inputs,
                                        obtain_point_buffers, obtain_capacity_buffers,
                                        release_capacity_buffers, release_point_buffers,
                                        process_block_logged, nullptr, kernel_work_bytes,
                                        evaluation_work_bytes};

call_context* current = nullptr;

int32_t logging_evaluation(const mxArray* atoms, const mxArray* species, const mxArray* atom_list,
                           int32_t np, const double* xyz, int32_t flags, int32_t field,
                           int32_t* norb_out, double* const* m, int32_t* mask, int32_t* bi,
                           int32_t* ai, int32_t* di, int32_t capacity, int32_t w, double* scratch, void* work) {
  const int32_t result = substitute_evaluation(atoms, species, atom_list, np, xyz, flags, field, norb_out,
                                               m, mask, bi, ai, di, capacity, w, scratch, work);
  if (current) {
    // The evaluation's lent memory holds E^3 points; the kernels' holds the current capacity.
    memset(work, 0x5A, evaluation_work_bytes(current->F, w, flags));
    memset(current->kernel_work, 0x5A, kernel_work_bytes(current, capacity));
  }
  if (event_count < 4096 && current) {
    work_events[event_count] = {(int32_t)mexhost::allocation_log().size(), lent(current->kernel_work), lent(work)};
    events[event_count++] = {current->block, capacity, result, np};
  }
  return result;
}

void process_block_logged(call_context* ctx) {
  current = ctx;
  last_ns = ctx->ns;
  last_w = ctx->w;
  evaluate_stage(ctx, &logged_pipeline, ctx->prhs[1], ctx->basis_field, 0);
  current = nullptr;
}

const plugin_settings vector_settings = {9, 4, 4, 0, 1, -1, 3, 5, 6, 7, -1, 8, 0, "frame_probe", nullptr};
const plugin_settings force_settings = {9, 4, 2, 1, 1, -1, 3, 5, 6, 7, -1, 8, 0, "frame_probe", nullptr};

}  // namespace

MEX_EXPORT int frame_probe_log(int32_t* out, int max_events) {
  int n = event_count < max_events ? event_count : max_events;
  for (int k = 0; k < n; ++k) {
    out[4 * k] = events[k].block;
    out[4 * k + 1] = events[k].capacity;
    out[4 * k + 2] = events[k].result;
    out[4 * k + 3] = events[k].np;
  }
  return event_count;
}

MEX_EXPORT int frame_probe_work_log(int32_t* out, int max_events) {
  int n = event_count < max_events ? event_count : max_events;
  for (int k = 0; k < n; ++k) {
    out[3 * k] = work_events[k].allocations;
    out[3 * k + 1] = work_events[k].kernel_work;
    out[3 * k + 2] = work_events[k].orbital_work;
  }
  return event_count;
}

MEX_EXPORT void frame_probe_reset() { event_count = 0; }

MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  (void)plhs;
  probe_state state;
  memset(&state, 0, sizeof state);
  const bool force = nrhs == 9 && mxGetNumberOfElements(prhs[4]) == 2;
  plugin_frame(force ? &force_settings : &vector_settings, &logged_pipeline, &state, nrhs, prhs);
}
