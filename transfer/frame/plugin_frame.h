// The plug-in frame: the one driver that all seven transfer plug-ins run with their own settings
// and block pipeline.  It owns the input-count check, the component flags and the early return,
// the per-call work buffers, the block loop with its skip rules, the capacity protocol of the
// orbital evaluation and the release of every buffer.
#ifndef TRANSFER_PLUGIN_FRAME_H
#define TRANSFER_PLUGIN_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include "mex_seam.h"
#include "orbital_plan.h"

// Rows of the orbital batch buffers at the start of every call, and the growth per overflow.
enum { ORBITAL_BATCH_CAPACITY_STEP = 256 };
// Most component flags of any plug-in, and most batch matrices of any evaluation.
enum { MAX_COMPONENT_FLAGS = 10, MAX_BATCH_MATRICES = 8 };

// The orbital evaluation as the frame calls it (evaluate_orbitals_on_block, or a substitute),
// and the work memory it needs for np points, w angular channels and the evaluation flags.
typedef int32_t (*orbital_evaluation_fn)(const mxArray* atom_table, const mxArray* species_table,
                                         const mxArray* atom_list, int32_t np,
                                         const double* coordinates, int32_t flags,
                                         int32_t basis_field, int32_t* norb_out,
                                         double* const* matrices, int32_t* mask,
                                         int32_t* basis_index, int32_t* atom_index,
                                         int32_t* disp_index, int32_t capacity, int32_t w,
                                         double* scratch, void* work);
typedef size_t (*evaluation_work_fn)(int32_t np, int32_t w, int32_t flags);

// Fixed settings of one plug-in; argument positions are 0-based (MATLAB argument - 1); -1 = none.
struct plugin_settings {
  int input_count;
  int flags_arg;
  int flag_count;        // 4, 7, 10, or 2 for [force, stress]
  int force_flag_rule;   // nonzero: an entry requests when nonzero, and [a, -a] requests nothing
  int species_arg;       // species table used for the angular channel count
  int species2_arg;      // a second species table (auxiliary basis), or -1
  int grid_info_arg;
  int block_lists_arg;
  int block_edge_arg;
  int atom_table_arg;
  int pair_map_arg;      // -1 when the plug-in has no pair map
  int filter_arg;
  int potential_basis;   // nonzero: also look up the field number of potentialbasisindex
  const char* name;                    // the plug-in's name, first word of its error messages
  const char* const* argument_names;   // input_count names, as error messages call the arguments
};

// The orbital batch at capacity C: row-major matrices of np points per row inside C*F elements.
struct orbital_batch {
  int32_t capacity;                        // C
  int32_t nmat;                            // batch matrices obtained
  double* matrices;                        // nmat*C*F doubles
  double* matrix[MAX_BATCH_MATRICES];      // matrix k begins at k*C*F
  int32_t* mask;                           // C*F
  int32_t* basis_index;                    // C
  int32_t* atom_index;                     // C
  int32_t* disp_index;                     // C
  int32_t norb;                            // rows of the last completed evaluation
};

// Everything one call of a plug-in knows; built by the frame and the plug-in's pipeline.
struct call_context {
  int nrhs;
  const mxArray** prhs;
  // request, formed once per call
  int32_t flags[MAX_COMPONENT_FLAGS];      // component flags as read
  int requested[MAX_COMPONENT_FLAGS];      // 1 where the flag rule requests the entry
  int32_t R;                               // output containers per spin channel; 0 = nothing
  int32_t nmat;                            // batch matrices to obtain
  int scratch_gradients;                   // point scratch takes its gradient size
  int plans;                               // every block is planned (plan_stage) where the level plans
  // inputs
  int32_t ns;                              // spin channels
  int32_t w;                               // angular channel count
  int32_t E, F;                            // block edge, E*E*E
  int32_t block_count;
  int32_t basis_field, potential_basis_field;
  const mxArray* atom_table;
  const mxArray* block_lists;
  const mxArray* pair_map;
  const mxArray* filter;
  int has_filter;
  int64_t longest_list;                    // entries of the longest processed block list
  size_t radial_quads_bytes;               // room for the quad tables of every radial function in use
  // point-sized frame buffers
  double* coordinates;                     // 3*F
  int32_t* grid_indices;                   // F
  double* scratch;                         // F point scratch records
  // capacity-sized frame buffers
  orbital_batch batch;
  void* kernel_work;                       // lent to the block kernels (null when they need none)
  void* orbital_work;                      // lent to the evaluation or, when planning, the plans
  int planning;                            // plans are made: ctx->plans and a level that plans
  // current block
  int32_t block;
  int32_t np;
  const mxArray* atom_list;
  // quad tables of the radial functions planned in this call (plan_stage), in one piece of work
  // memory obtained with the point-sized buffers
  radial_quads_cache radial_quads;
  // the plug-in's own state (its reference lists and buffers)
  void* state;
};

struct argument_checks;

// What a plug-in fits into the frame.  Every hook is called once per call, in the frame's order,
// except obtain/release_capacity_buffers and kernel_work_bytes (again after each capacity growth)
// and process_block.
struct block_pipeline {
  orbital_evaluation_fn evaluate;
  void (*form_request)(call_context*);             // from ctx->requested: R, nmat, scratch size
  // ns, per-spin lists, containers, dense/sparse; sets R = 0 (having obtained nothing) when the
  // call has no spin channel to work on, and the frame then returns.
  void (*collect_inputs)(call_context*);
  void (*obtain_point_buffers)(call_context*);
  void (*obtain_capacity_buffers)(call_context*);  // at ctx->batch.capacity
  void (*release_capacity_buffers)(call_context*);
  void (*release_point_buffers)(call_context*);    // also the lists of collect_inputs
  void (*process_block)(call_context*);            // ctx->np >= 0 points, coordinates, indices
  // Optional: checks every argument the call will use (argument_checks.h), after the request is
  // formed and before collect_inputs; reports the first broken one and ends the call.
  void (*check_arguments)(call_context*, argument_checks*);
  // Optional: the bytes of work memory that the block kernels of the pipeline need at the level
  // the call runs for up to `capacity` rows and F points (0 or no hook: none).  The frame lends
  // them as ctx->kernel_work.
  size_t (*kernel_work_bytes)(const call_context*, int32_t capacity);
  // Optional: the work memory of `evaluate` (no hook: none).  The frame lends it to every
  // evaluation as ctx->orbital_work, or lends that memory to the plans instead when it plans.
  evaluation_work_fn evaluation_work_bytes;
};

// Runs one call of a transfer plug-in.
void plugin_frame(const plugin_settings* settings, const block_pipeline* pipeline, void* state,
                  int nrhs, const mxArray** prhs);

// One evaluation stage of the current block under the capacity protocol: evaluates, and while the
// batch does not fit releases every capacity-sized buffer, grows C by 256, obtains them again and
// evaluates the same block again.  Returns the row count of the completed batch.
int32_t evaluate_stage(call_context* ctx, const block_pipeline* pipeline,
                       const mxArray* species_table, int32_t basis_field, int32_t eval_flags);

// The same protocol for a plan of the current block (orbital_plan.h) in place of an evaluation:
// plans, and while the batch does not fit releases every capacity-sized buffer, grows C by 256,
// obtains them again and plans again; the index lists of ctx->batch are written, its matrices
// and mask are not.  Returns the row count (the plan lives in ctx->orbital_work until the next
// stage or block); or -1 when the call makes no plans (the level plans none, or ctx->plans was
// not set): evaluate with evaluate_stage.
int32_t plan_stage(call_context* ctx, const block_pipeline* pipeline, const mxArray* species_table,
                   int32_t basis_field, orbital_plan* plan);

// Number of batch matrices that come before the value matrix (3 when offsets are stored).
int32_t value_matrix_index(int32_t eval_flags);

// One more than the largest `ell` entry of all elements of a species table (at least 1).
int32_t angular_channel_count(const mxArray* species_table);

// values[0..n-1] = +0.0 (nothing when n <= 0).
void zero_doubles(double* values, int32_t n);

// mxMalloc of count elements of the given size (count formed by the caller, at most 2^31 - 1).
void* obtain_buffer(int64_t count, size_t element_size);

// Work memory lent to the kernels, evaluations and plans: `bytes` bytes aligned to 64 from one
// mxMalloc block (never null).  Released with release_kernel_work (null: nothing to release).
// Defined in kernel_work_memory.cpp.
void* obtain_kernel_work(size_t bytes);
void release_kernel_work(void* work);

// The size of the mxMalloc block behind obtain_kernel_work(bytes): the request rounded up to a
// multiple of 64, plus room for the 64-byte alignment and the block's own pointer.
inline size_t kernel_work_block_bytes(size_t bytes) { return (bytes + 63) / 64 * 64 + 64 + sizeof(void*); }

#endif
