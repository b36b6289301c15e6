// The one dispatch point of the block plans and planned sums: a table per instruction-set level
// (kernel_isa.h) and the entry points that run the table of the supported level.
//
// The portable level plans no block: its planner returns -1 and needs no work memory, so the
// frame evaluates every block into a batch and sums it with the literal kernels.
#include "kernel_isa.h"
#include "orbital_plan.h"
#include "planned_orbital_sums.h"

namespace {

int32_t plan_no_block(const mxArray*, const mxArray*, const mxArray*, int32_t, const double*, int32_t,
                      int32_t* norb_out, int32_t*, int32_t*, int32_t*, int32_t, int32_t, radial_quads_cache*,
                      orbital_plan*, void*) {
  *norb_out = 0;
  return -1;
}
size_t no_plan_work_bytes(int64_t, int32_t, int32_t, int32_t) { return 0; }
void no_grid_to_orbital_sums(const orbital_plan*, const double*, int, int, double* const*) {}
void no_orbital_to_grid_sums(const orbital_plan*, const double*, int, double* const*) {}

const planned_kernel_table portable_planned_kernels = {plan_no_block, no_plan_work_bytes, no_grid_to_orbital_sums,
                                                       no_orbital_to_grid_sums};
#if KERNEL_X86_LEVELS
const planned_kernel_table sse2_planned_kernels = {plan_orbitals_on_block_sse2, plan_work_bytes_of_any_level,
    planned_grid_to_orbital_sums_sse2, planned_orbital_to_grid_sums_sse2};
#if KERNEL_X86_WIDE_LEVELS
const planned_kernel_table avx2_planned_kernels = {plan_orbitals_on_block_avx2, plan_work_bytes_of_any_level,
    planned_grid_to_orbital_sums_avx2, planned_orbital_to_grid_sums_avx2};
const planned_kernel_table avx512_planned_kernels = {plan_orbitals_on_block_avx512, plan_work_bytes_of_any_level,
    planned_grid_to_orbital_sums_avx512, planned_orbital_to_grid_sums_avx512};
#endif
#endif

// Indexed by level; only levels up to kernel_isa_supported() are ever read.
const planned_kernel_table* const planned_kernel_levels[KERNEL_ISA_COUNT] = {
    &portable_planned_kernels,
#if KERNEL_X86_LEVELS
    &sse2_planned_kernels,
#if KERNEL_X86_WIDE_LEVELS
    &avx2_planned_kernels,
    &avx512_planned_kernels,
#endif
#endif
};

inline const planned_kernel_table* chosen() { return planned_kernel_levels[kernel_isa_supported()]; }

}  // namespace

const planned_kernel_table* planned_kernels_at(int level) { return planned_kernel_levels[kernel_isa_usable(level)]; }

int32_t plan_orbitals_on_block(const mxArray* atom_table, const mxArray* species_table, const mxArray* atom_list,
                               int32_t np, const double* coordinates, int32_t basis_field, int32_t* norb_out,
                               int32_t* basis_index, int32_t* atom_index, int32_t* disp_index, int32_t capacity,
                               int32_t w, radial_quads_cache* quads, orbital_plan* plan, void* work) {
  return chosen()->plan_orbitals_on_block(atom_table, species_table, atom_list, np, coordinates, basis_field, norb_out,
                                          basis_index, atom_index, disp_index, capacity, w, quads, plan, work);
}

size_t plan_work_bytes(int64_t natoms, int32_t capacity, int32_t np, int32_t w) {
  return chosen()->plan_work_bytes(natoms, capacity, np, w);
}

void planned_grid_to_orbital_sums(const orbital_plan* plan, const double* vals, int weights, int components,
                                  double* const* sums) {
  chosen()->planned_grid_to_orbital_sums(plan, vals, weights, components, sums);
}

void planned_orbital_to_grid_sums(const orbital_plan* plan, const double* coef, int components, double* const* out) {
  chosen()->planned_orbital_to_grid_sums(plan, coef, components, out);
}
