// Sums between the points of a block and its planned orbital rows, with every row formed on the
// fly at groups of points (in registers) instead of being evaluated into a batch and read back.
//
// Each row's value and derivatives at a point are formed by the same operations as the orbital
// evaluation forms the batch element, and each sum receives the same terms in the same order as
// the literal vector kernels give it from the batch, each product one rounded multiply and each
// sum one rounded add; a point beyond a row's cut-off adds nothing (its term is -0.0, which
// leaves every sum as it was).  So the results are those of evaluate_orbitals_on_block followed
// by grid_to_orbital_vector, grid_to_orbital_product2 or orbital_vector_to_grid, bit for bit.
//
// Components q_c(i, p) of row i at point p: c = 0 the value, c = 1, 2, 3 the x, y, z derivatives.
#ifndef TRANSFER_PLANNED_ORBITAL_SUMS_H
#define TRANSFER_PLANNED_ORBITAL_SUMS_H

#include <stdint.h>

#include "orbital_plan.h"

// The components one call forms: the value (1), the three derivatives (3), or all four (4).
enum planned_components { PLANNED_VALUE = 0, PLANNED_GRADIENTS = 1, PLANNED_ALL = 2 };

// The point weights of the grid-to-orbital sums: v(p) alone (1); v(p) * x_b(i, p) for the
// offsets b = x, y, z of row i's atom (3), the product rounded once as the literal kernels round
// it; or v(p) and then the three offset weights (4).
enum planned_weights { PLANNED_PLAIN = 0, PLANNED_OFFSETS = 1, PLANNED_PLAIN_AND_OFFSETS = 2 };

// Sum t = j*nc + c over weight j and component c (nc components of the call):
//   sums[t][i] += sum_p weight_j(i, p) * q_c(i, p),  points p ascending within row i's cut-off,
// for every row i of the plan; sums[t] null: that sum is not formed.  vals: the plan's np points.
void planned_grid_to_orbital_sums(const orbital_plan* plan, const double* vals, int weights, int components,
                                  double* const* sums);

// For component c of the call: out[c][p] += sum_i coef[i] * q_c(i, p), rows i ascending, over the
// rows whose cut-off contains p; out[c] null: not formed.  coef: the plan's norb rows.
void planned_orbital_to_grid_sums(const orbital_plan* plan, const double* coef, int components,
                                  double* const* out);

// The components kind that covers a request of T components (ascending, each 0..3), and the
// rows of its components: rows[c] = first + r*stride for the kind's component c that is the r-th
// requested one, null for a component of the kind that is not requested.
int planned_component_rows(int32_t T, const int32_t* components, double* first, int64_t stride, double** rows);

// The block plans and planned sums of one instruction-set level (kernel_isa.h): every level plans
// the same rows and gives the same bits.  The portable level plans no block (its planner returns
// -1 and the caller evaluates the batch); its sums are never reached and do nothing.
struct planned_kernel_table {
  int32_t (*plan_orbitals_on_block)(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                                    int32_t np, const double* coordinates, int32_t basis_field, int32_t* norb_out,
                                    int32_t* basis_index, int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                                    int32_t w, radial_quads_cache* quads, orbital_plan* plan, void* work);
  // Work memory of a plan (as plan_work_bytes; 0 at the portable level).
  size_t (*plan_work_bytes)(int64_t natoms, int32_t capacity, int32_t np, int32_t w);
  void (*planned_grid_to_orbital_sums)(const orbital_plan* plan, const double* vals, int weights, int components,
                                       double* const* sums);
  void (*planned_orbital_to_grid_sums)(const orbital_plan* plan, const double* coef, int components,
                                       double* const* out);
};

// The table of the level that a request for `level` runs at (kernel_isa_usable).
// plan_orbitals_on_block, plan_work_bytes and the two sums above run the table of the supported
// level.
const planned_kernel_table* planned_kernels_at(int level);

#if KERNEL_X86_LEVELS
// The sums of each x86 level, held by the tables.
void planned_grid_to_orbital_sums_sse2(const orbital_plan* plan, const double* vals, int weights, int components,
                                       double* const* sums);
void planned_grid_to_orbital_sums_avx2(const orbital_plan* plan, const double* vals, int weights, int components,
                                       double* const* sums);
void planned_grid_to_orbital_sums_avx512(const orbital_plan* plan, const double* vals, int weights, int components,
                                         double* const* sums);
void planned_orbital_to_grid_sums_sse2(const orbital_plan* plan, const double* coef, int components,
                                       double* const* out);
void planned_orbital_to_grid_sums_avx2(const orbital_plan* plan, const double* coef, int components,
                                       double* const* out);
void planned_orbital_to_grid_sums_avx512(const orbital_plan* plan, const double* coef, int components,
                                         double* const* out);
#endif

#endif
