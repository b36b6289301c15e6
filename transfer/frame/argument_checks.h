// Checks of a transfer plug-in's arguments, run once per call after the request is formed and
// before anything is obtained or written.
//
// Every property of the inputs that would otherwise make the call read or write outside the
// caller's arrays, or misread a value, is checked; the first broken one is reported through
// mexErrMsgTxt, which ends the call with nothing written:
//   "<plug-in>: argument <n> (<name>)<where>: <what is wrong>"
// e.g. "grid2orbvec: argument 8 (atom table), element 5: dispindex 9 has no cell in argument 1
// {1}{1} (4 cells)".  <where> is a cell path {i}{j} (1-based, as in MATLAB) and/or a structure
// element and field.
//
// Only what the call actually uses is required.  A processed block is one whose atom list is not
// empty and, with an atom filter, shares an atom with it; the atoms of processed blocks are the
// atoms in use, and everything the orbital evaluation reads of them (fields, species, radial
// tables) is checked.  Blocks that are skipped and atoms that no processed block lists are not
// looked into.  Sparse containers take any row index (absent elements read as 0 and drop
// contributions), off-diagonal pair-map entries of 0 or below mean "no matrix", block lists may
// have more cells than the grid has blocks, and arrays read as flat element sequences may have
// any shape.
//
// Empty and unset: MATLAB hands a cell that was never assigned (the cells of cell(1, n)) and a
// structure field that was never set (the other elements of a structure array grown by
// s(5).x = 1) as NULL, where Octave hands an empty array.  Both are read as an empty array
// wherever an empty one is defined: an empty or unset block-list cell is skipped, the cells of
// components that are not requested are not looked at, and a species without radial functions
// may leave ell, normalizedRnl, normalizedDRnl, rcut and dr empty (of any class) or unset.  An
// unset array where a value is read is reported as missing.
//
// Containers are required only for the batch rows that the evaluation really makes: a vector
// cell, a pair-map entry and a matrix (large enough) for the displacement and orbital indices of
// the rows of processed blocks, and the pairs of displacement runs that occur in one batch.  The
// checks first try the cheap bound: every function of every atom in use, and every pair of
// displacement indices in use.  Only where that bound would reject the call are the rows found
// exactly, block by block, with the grid blocks' own points and the evaluation's own reach rule
// (block_minimum_distance, place_radial_rows), so that the checks and the evaluation never
// disagree; then a cell, entry or matrix that a row really reads and that is missing or too small
// is reported.
//
// Costs: one pass over the block lists and one look at every atom and species in use, every
// container cell in use and every pair of displacement indices in use; nothing per grid point or
// per term unless the cheap bound rejects, when the distance pass of every processed block is run
// once more per container kind.  Scratch memory comes from a small arena inside the record and,
// beyond it, from mxMalloc; all of it is released before a message is reported and when the
// checks end.
#ifndef TRANSFER_ARGUMENT_CHECKS_H
#define TRANSFER_ARGUMENT_CHECKS_H

#include <stddef.h>
#include <stdint.h>

#include "mex_seam.h"

struct plugin_settings;
struct call_context;

enum { CHECK_ARENA_BYTES = 8192, CHECK_MAX_BLOCKS = 32, MAX_EVALUATION_STAGES = 2 };

// One orbital evaluation of a plug-in's block pipeline: its species table, the atom field that
// numbers its functions, and whether it evaluates gradients.
struct evaluation_stage {
  int species_arg;          // 0-based argument position
  const char* basis_field;  // "basisindex" or "potentialbasisindex"
  int gradients;
};

// An array reached from an argument through cells: argument arg, cells {cell[0] + 1}... (depth
// cells deep; depth 0 is the argument itself).
struct array_path {
  const mxArray* array;
  int arg;
  int depth;
  int32_t cell[3];
};

// The rows one atom gives in one evaluation stage, over all processed blocks (or one block): how
// many, and the orbital indices of its first and last row.
struct atom_reach {
  int32_t rows;
  int32_t first, last;
};

// The checks of one call: what they need, what they found, and their scratch memory.
struct argument_checks {
  const plugin_settings* settings;
  const mxArray* const* prhs;
  // found by check_frame_arguments
  int stage_count;
  evaluation_stage stage[MAX_EVALUATION_STAGES];
  int64_t points;                                    // N1*N2*N3
  int32_t atom_count;                                // elements of the atom table
  int32_t* atom_orbitals[MAX_EVALUATION_STAGES];     // per atom: functions in the stage, -1 = not in use
  int32_t* species_orbitals[MAX_EVALUATION_STAGES];  // per species: functions, -1 = not checked yet
  int position_field, species_field, disp_field, atom_field;
  int basis_field[MAX_EVALUATION_STAGES];
  int32_t block_edge;                                // E
  int has_filter;
  int64_t longest_list;                              // entries of the longest processed block list
  size_t radial_quads_bytes;                         // quad tables of the radial functions of the species
                                                     // in use, every stage (radial_quads_bytes)
  // found only when the cheap bound rejects (block by block, the evaluation's reach rule)
  atom_reach* reach[MAX_EVALUATION_STAGES];          // per atom: its rows in processed blocks
  double* block_coordinates;                         // 3*F
  int32_t* block_grid_indices;                       // F
  // scratch
  size_t arena_used;
  int block_count;
  void* blocks[CHECK_MAX_BLOCKS];
  alignas(8) unsigned char arena[CHECK_ARENA_BYTES];
};

// Starts the checks of a call (nothing is read); end_argument_checks releases their scratch.
void begin_argument_checks(argument_checks* ck, const plugin_settings* settings, const mxArray* const* prhs);
void end_argument_checks(argument_checks* ck);

#if defined(__GNUC__)
#define CHECK_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define CHECK_PRINTF_FORMAT(f, a)
#endif

// Reports "<plug-in>: argument <arg + 1> (<name>)" followed by the formatted text, after
// releasing the scratch, and ends the call.
[[noreturn]] void argument_error(argument_checks* ck, int arg, const char* format, ...) CHECK_PRINTF_FORMAT(3, 4);

// The same for an array given by its path: "<plug-in>: argument <n> (<name>) {i}{j}" + text.
[[noreturn]] void path_error(argument_checks* ck, const array_path* at, const char* format, ...)
    CHECK_PRINTF_FORMAT(3, 4);

// `component_flags`: an int32 array (real, not sparse) with at least the plug-in's count of
// entries.  Run by the frame before it reads the flags.
void check_component_flags(argument_checks* ck);

// The number of spin channels: the element count of the per-spin argument.  0 means the call
// ends without reading anything else; otherwise the argument must be a cell array.
int32_t check_spin_count(argument_checks* ck, int arg);

// Everything the frame and the orbital evaluation read: the species tables of the stages, the
// block edge, the grid description, the atom filter, the block lists with their atoms, the atoms
// in use with their species, and the 32-bit limits of the work buffers of a call with ns spin
// channels and the request in ctx (R, nmat, scratch size).
void check_frame_arguments(argument_checks* ck, const call_context* ctx, int32_t ns,
                           const evaluation_stage* stages, int stage_count);

// Paths: the argument itself, and cell `index` (0-based) of a path, which must be a cell array
// with that cell, holding an array.
array_path argument_path(argument_checks* ck, int arg);
array_path cell_element(argument_checks* ck, const array_path* parent, int32_t index);

// Scratch for count paths.
array_path* path_list(argument_checks* ck, int64_t count);

// Grid functions: real double arrays of at least N1*N2*N3 elements.
void check_grid_functions(argument_checks* ck, const array_path* grids, int64_t count);

// Orbital vector containers by displacement index: cell arrays; the first cell of the first
// container decides dense or sparse; for every atom with rows in the stage, every container has a
// cell for its displacement index holding a real double vector of that kind, dense ones long
// enough for the rows' orbital indices, sparse ones with a first column.
void check_vector_containers(argument_checks* ck, const array_path* containers, int64_t count, int stage);

// Pair-matrix containers through the pair map: cell arrays; the first cell of the first container
// decides dense or sparse; the pair map is an int32 matrix covering the displacement index of
// every row, with a matrix named on the diagonal of each, and every entry read (a pair of
// displacement runs of one batch) names a matrix within every container or none; each matrix
// read is a real double matrix of the call's kind, with columns (and, when dense, rows) for every
// orbital index that reaches it.
void check_pair_containers(argument_checks* ck, const array_path* containers, int64_t count, int stage);

// Per-atom vectors indexed by atomindex: the first decides dense or sparse; every one a real
// double vector of that kind, dense ones longer than the largest atomindex - 1 of an atom with
// rows.
void check_per_atom_vectors(argument_checks* ck, const array_path* vectors, int64_t count, int stage);

#endif
