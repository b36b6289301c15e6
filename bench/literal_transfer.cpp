// The literal transfer code for the benchmarks: the public block kernels and the orbital
// evaluation defined as their reference versions.  Linked, in place of the fast kernel sources, into the transfer library of
// the literal plug-in builds (build-dir/plugins/literal), which bench_fast_kernels compares with
// the fast plug-ins.
#include "force_kernels.h"
#include "orbital_evaluation.h"
#include "orbital_plan.h"
#include "planned_orbital_sums.h"
#include "pair_kernels.h"
#include "reference_kernels.h"
#include "vector_kernels.h"

// Forwards every argument unchanged and in the same order to the reference version, as each public
// block kernel below does, so this build runs only reference arithmetic behind the fast kernels'
// signatures.
void orbital_vector_to_grid(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* coef, double* out,
                            const double* const* comp, const int32_t* mask) {
  orbital_vector_to_grid_reference(ns, nc, norb, np, coef, out, comp, mask);
}

// Here out comes before vals, the reverse of orbital_vector_to_grid's coef-then-out order, and the
// forwarding keeps that order.
void grid_to_orbital_vector(int32_t ns, int32_t nc, int32_t norb, int32_t np, double* out, const double* vals,
                            const double* const* comp, const int32_t* mask) {
  grid_to_orbital_vector_reference(ns, nc, norb, np, out, vals, comp, mask);
}

// The caller's temp buffer is passed on as is, so whatever size it needs is set by the reference
// version, not here.
void pair_matrix_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* D, double* out,
                         const double* const* A, const double* const* B, const int32_t* mask, double* temp) {
  pair_matrix_to_grid_reference(ns, nA, nB, norb, np, D, out, A, B, mask, temp);
}

// Same argument list as pair_matrix_to_grid with out and vals in output-first order; temp is
// handed on untouched.
void grid_to_pair_matrix(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                         const double* vals, const double* const* A, const double* const* B, const int32_t* mask,
                         double* temp) {
  grid_to_pair_matrix_reference(ns, nA, nB, norb, np, out, vals, A, B, mask, temp);
}

// Column and row sums take identical arguments and differ only in which reference routine they
// reach, so swapping the two would still compile.
void density_column_sums(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                         const double* const* comp, const int32_t* mask) {
  density_column_sums_reference(ns, nc, norb, np, D, out, comp, mask);
}

void density_row_sums(int32_t ns, int32_t nc, int32_t norb, int32_t np, const double* D, double* out,
                      const double* const* comp, const int32_t* mask) {
  density_row_sums_reference(ns, nc, norb, np, D, out, comp, mask);
}

// The product2 and product3 pairs each forward to the reference of the same name; product3 adds
// the third component list C and its count nC between nB and norb.
void grid_to_orbital_product2(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, double* out,
                              const double* vals, const double* const* A, const double* const* B,
                              const int32_t* mask, double* temp) {
  grid_to_orbital_product2_reference(ns, nA, nB, norb, np, out, vals, A, B, mask, temp);
}

void grid_to_orbital_product3(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                              double* out, const double* vals, const double* const* A, const double* const* B,
                              const double* const* C, const int32_t* mask, double* temp) {
  grid_to_orbital_product3_reference(ns, nA, nB, nC, norb, np, out, vals, A, B, C, mask, temp);
}

void orbital_product2_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t norb, int32_t np, const double* coef,
                              double* out, const double* const* A, const double* const* B, const int32_t* mask,
                              double* temp) {
  orbital_product2_to_grid_reference(ns, nA, nB, norb, np, coef, out, A, B, mask, temp);
}

void orbital_product3_to_grid(int32_t ns, int32_t nA, int32_t nB, int32_t nC, int32_t norb, int32_t np,
                              const double* coef, double* out, const double* const* A, const double* const* B,
                              const double* const* C, const int32_t* mask, double* temp) {
  orbital_product3_to_grid_reference(ns, nA, nB, nC, norb, np, coef, out, A, B, C, mask, temp);
}

// Flags, basis_field, capacity and scratch go through unchanged, and the reference evaluation's
// return value is returned as is.
int32_t evaluate_orbitals_on_block(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                                   int32_t np, const double* coordinates, int32_t flags, int32_t basis_field,
                                   int32_t* norb_out, double* const* matrices, int32_t* mask, int32_t* basis_index,
                                   int32_t* atom_index, int32_t* disp_index, int32_t capacity, int32_t w,
                                   double* scratch) {
  return evaluate_orbitals_on_block_reference(atom_table, species_table, atom_list, np, coordinates, flags,
                                              basis_field, norb_out, matrices, mask, basis_index, atom_index,
                                              disp_index, capacity, w, scratch);
}

// No block is planned: plan_stage reports that this build plans no block, and the plug-ins
// evaluate the batch and sum it with the kernels above.
int32_t plan_orbitals_on_block(const mxArray*, const mxArray*, const mxArray*, int32_t, const double*, int32_t,
                               int32_t* norb_out, int32_t*, int32_t*, int32_t*, int32_t, int32_t, radial_quads_cache*,
                               orbital_plan* plan) {
  *norb_out = 0;
  // Left null so the plan owns no memory, which is why release_orbital_plan can be empty.
  plan->memory = nullptr;
  // This negative return, with norb_out at zero, is the only outcome; the unnamed parameters, the
  // radial cache included, are never read.
  return -1;
}

// Nothing to free, since plan_orbitals_on_block never allocates plan memory.
void release_orbital_plan(orbital_plan*) {}

// Reports zero rows and writes nothing through its pointer arguments.
int planned_component_rows(int32_t, const int32_t*, double*, int64_t, double**) { return 0; }
// With no plan ever built here, both planned sums leave their outputs untouched.
void planned_grid_to_orbital_sums(const orbital_plan*, const double*, int, int, double* const*) {}
void planned_orbital_to_grid_sums(const orbital_plan*, const double*, int, double* const*) {}
