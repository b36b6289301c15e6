// Checks of a transfer plug-in's arguments (see argument_checks.h).
#include "argument_checks.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grid_blocks.h"
#include "plugin_frame.h"
#include "species_lookup.h"

namespace {

const int64_t int32_limit = 2147483647;

// Grid points and offsets from atoms are sums and differences of at most 3*2^31 + 3*E multiples
// of the caller's origin, step and position values.  Below this magnitude none of them overflows
// to an infinity, so no point gets a NaN distance, which would pass every cut-off test and index
// a radial table with the conversion of a NaN.
const double coordinate_limit = 1e200;

// Elements of a work buffer as a double: exact up to 2^53, far above the 32-bit limit, so the
// size checks never overflow themselves.
typedef double element_count;

const char* plugin_name(const argument_checks* ck) {
  return ck->settings && ck->settings->name ? ck->settings->name : "plug-in";
}

const char* name_of(const argument_checks* ck, int arg) {
  return ck->settings && ck->settings->argument_names ? ck->settings->argument_names[arg] : "input";
}

int64_t count_of(const mxArray* a) { return (int64_t)mxGetNumberOfElements(a); }

void release_scratch(argument_checks* ck) {
  for (int k = ck->block_count - 1; k >= 0; --k) mxFree(ck->blocks[k]);
  ck->block_count = 0;
  ck->arena_used = 0;
}

// Memory for count elements of the given size (8-byte aligned): from the arena while it lasts,
// then from mxMalloc.  Released by release_scratch.
void* check_scratch(argument_checks* ck, int64_t count, size_t size) {
  const size_t bytes = ((size_t)(count > 0 ? count : 0) * size + 7) & ~(size_t)7;
  if (bytes <= CHECK_ARENA_BYTES - ck->arena_used) {
    void* p = ck->arena + ck->arena_used;
    ck->arena_used += bytes;
    return p;
  }
  // No plug-in's checks hold more than a dozen blocks at once.
  if (ck->block_count == CHECK_MAX_BLOCKS) abort();
  void* p = mxMalloc(bytes);
  ck->blocks[ck->block_count++] = p;
  return p;
}

[[noreturn]] void report(argument_checks* ck, const char* text) {
  release_scratch(ck);
  report_argument_error(plugin_name(ck), text);
  abort();  // mexErrMsgTxt does not return
}

// Appends " {i}{j}" (1-based cells) of a path to out.
void append_path(char* out, size_t n, const array_path* at) {
  for (int k = 0; k < at->depth; ++k) {
    const size_t used = strlen(out);
    snprintf(out + used, n - used, k == 0 ? " {%d}" : "{%d}", at->cell[k] + 1);
  }
}

// " {i}{j}" of a path, for messages.
struct path_text {
  char text[48];
  explicit path_text(const array_path* at) {
    text[0] = '\0';
    append_path(text, sizeof text, at);
  }
};

// What an array is, for messages: "missing", "a cell array", "a sparse double array", ...
struct array_description {
  char text[64];
  explicit array_description(const mxArray* a) {
    if (!a)
      snprintf(text, sizeof text, "missing");
    else {
      const char* sparse = mxIsSparse(a) ? "sparse " : "";
      const char* complex = mxIsComplex(a) ? "complex " : "";
      const char* name = mxGetClassName(a);
      const char first = *sparse ? 's' : *complex ? 'c' : name[0];
      snprintf(text, sizeof text, "%s %s%s%s array", strchr("aeiou", first) ? "an" : "a", sparse, complex, name);
    }
  }
};

enum value_kind { REAL_DOUBLE, INT32_VALUES, CELL_ARRAY, STRUCT_ARRAY, REAL_NUMBER };

const char* const kind_text[] = {"a real double array (not sparse)", "an int32 array", "a cell array",
                                 "a structure array", "a real number (not sparse)"};

bool has_kind(const mxArray* a, value_kind kind) {
  if (!a) return false;
  switch (kind) {
    case REAL_DOUBLE: return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
    case INT32_VALUES: return mxIsInt32(a) && !mxIsComplex(a) && !mxIsSparse(a);
    case CELL_ARRAY: return mxIsCell(a);
    case STRUCT_ARRAY: return mxIsStruct(a);
    case REAL_NUMBER: return mxIsNumeric(a) && !mxIsComplex(a) && !mxIsSparse(a);
  }
  return false;
}

bool fits(const mxArray* a, value_kind kind, int64_t least) { return has_kind(a, kind) && count_of(a) >= least; }

// The array `a` must be of the kind and hold at least `least` elements.  Otherwise the message
// locates it by where_format (the text after "argument n (name)"), formatted only then.
CHECK_PRINTF_FORMAT(6, 7)
void require(argument_checks* ck, int arg, const mxArray* a, value_kind kind, int64_t least, const char* where_format,
             ...) {
  if (fits(a, kind, least)) return;
  char where[160];
  va_list args;
  va_start(args, where_format);
  vsnprintf(where, sizeof where, where_format, args);
  va_end(args);
  if (!a) argument_error(ck, arg, "%s is missing", where);
  if (!has_kind(a, kind))
    argument_error(ck, arg, "%s is %s; it must be %s", where, array_description(a).text, kind_text[kind]);
  const int64_t n = count_of(a);
  argument_error(ck, arg, "%s has %lld element%s; at least %lld %s read", where, (long long)n, n == 1 ? "" : "s",
                 (long long)least, least == 1 ? "is" : "are");
}

void require_path(argument_checks* ck, const array_path* at, value_kind kind, int64_t least) {
  if (!fits(at->array, kind, least)) require(ck, at->arg, at->array, kind, least, "%s", path_text(at).text);
}

// A work buffer of `elements` elements must be addressable with 32-bit offsets; `cause` follows
// "argument n (name)" and says what makes it large.
void check_buffer_size(argument_checks* ck, element_count elements, int arg, const char* cause) {
  if (elements > (element_count)int32_limit)
    argument_error(ck, arg, "%s, so a work buffer would need %.0f elements, more than 2147483647", cause, elements);
}

// Every element's `ell` (angular_channel_count reads them all in every call): int32 arrays, or
// empty (of any class) or unset, which hold no entries.  Returns the largest entry, at least 0.
int64_t check_ell_fields(argument_checks* ck, int arg) {
  const mxArray* table = ck->prhs[arg];
  const int64_t n = count_of(table);
  if (n == 0) return 0;
  require(ck, arg, table, STRUCT_ARRAY, 0, "%s", "");
  const int field = mxGetFieldNumber(table, "ell");
  if (field < 0) argument_error(ck, arg, " has no field ell");
  int64_t largest = 0;
  for (int64_t e = 0; e < n; ++e) {
    const mxArray* ell = mxGetFieldByNumber(table, (mwIndex)e, field);
    if (!ell || mxIsEmpty(ell)) continue;
    require(ck, arg, ell, INT32_VALUES, 0, ", element %lld, field ell", (long long)(e + 1));
    const int32_t* values = static_cast<const int32_t*>(mxGetData(ell));
    const int64_t count = count_of(ell);
    for (int64_t k = 0; k < count; ++k)
      if (values[k] > largest) largest = values[k];
  }
  return largest;
}

// Species s of a stage's table, the first time an atom in use names it: the fields the orbital
// evaluation reads, and tables long enough for every cut-off that a point can lie within.
// Returns the number of functions (sum of 2l + 1) of the species.  A species whose normalizedRnl
// is empty (of any class) or unset has no radial functions, and nothing else of it is read.
int32_t check_species(argument_checks* ck, int stage, int32_t s) {
  const int arg = ck->stage[stage].species_arg;
  const mxArray* table = ck->prhs[arg];
  const mwIndex e = (mwIndex)s;
  const mxArray* value_tables = mxGetField(table, e, "normalizedRnl");
  if (!value_tables || mxIsEmpty(value_tables)) return 0;
  require(ck, arg, value_tables, CELL_ARRAY, 0, ", element %d, field normalizedRnl", s + 1);
  const int64_t nrad = count_of(value_tables);
  if (nrad > int32_limit)
    argument_error(ck, arg, ", element %d, field normalizedRnl has %lld cells, more than 2147483647", s + 1,
                   (long long)nrad);

  const mxArray* derivative_tables = mxGetField(table, e, "normalizedDRnl");
  require(ck, arg, derivative_tables, CELL_ARRAY, 0, ", element %d, field normalizedDRnl", s + 1);
  if (count_of(derivative_tables) < nrad)
    argument_error(ck, arg, ", element %d, field normalizedDRnl has %lld cells, but normalizedRnl has %lld radial "
                   "functions", s + 1, (long long)count_of(derivative_tables), (long long)nrad);

  static const char* const vector_fields[3] = {"ell", "rcut", "dr"};
  const mxArray* vectors[3];
  for (int f = 0; f < 3; ++f) {
    vectors[f] = mxGetField(table, e, vector_fields[f]);
    require(ck, arg, vectors[f], f == 0 ? INT32_VALUES : REAL_DOUBLE, nrad, ", element %d, field %s", s + 1,
            vector_fields[f]);
  }
  const int32_t* ell = static_cast<const int32_t*>(mxGetData(vectors[0]));
  const double* rcut = mxGetPr(vectors[1]);
  const double* dr = mxGetPr(vectors[2]);

  int64_t functions = 0;
  for (int64_t i = 0; i < nrad; ++i) {
    if (ell[i] < 0)
      argument_error(ck, arg, ", element %d, field ell: entry %lld is %d; angular momenta start at 0", s + 1,
                     (long long)(i + 1), ell[i]);
    const double rc = rcut[i];
    if (isnan(rc)) argument_error(ck, arg, ", element %d, field rcut: entry %lld is NaN", s + 1, (long long)(i + 1));
    const mxArray* value_table = mxGetCell(value_tables, (mwIndex)i);
    require(ck, arg, value_table, REAL_DOUBLE, 0, ", element %d, field normalizedRnl {%lld}", s + 1, (long long)(i + 1));
    const mxArray* derivative_table = mxGetCell(derivative_tables, (mwIndex)i);
    require(ck, arg, derivative_table, REAL_DOUBLE, 0, ", element %d, field normalizedDRnl {%lld}", s + 1,
            (long long)(i + 1));
    // Distances are never negative: a negative cut-off is reached by no point, and its tables
    // are never read.  Otherwise the interpolation reads entry floor(r/dr) + 1 for r up to rcut.
    if (rc >= 0.0) {
      const double h = dr[i];
      if (!(h > 0.0))
        argument_error(ck, arg, ", element %d, field dr: entry %lld is %g; the spacing of a radial table must be above 0",
                       s + 1, (long long)(i + 1), h);
      const double needed = floor(rc / h) + 2.0;
      const int with_derivatives = ck->stage[stage].gradients;
      for (int t = 0; t < 1 + with_derivatives; ++t) {
        const mxArray* tab = t == 0 ? value_table : derivative_table;
        if ((double)count_of(tab) < needed)
          argument_error(ck, arg,
                         ", element %d, field %s {%lld} has %lld values, but the cut-off %g at spacing %g needs %.0f",
                         s + 1, t == 0 ? "normalizedRnl" : "normalizedDRnl", (long long)(i + 1),
                         (long long)count_of(tab), rc, h, needed);
      }
    }
    functions += 2 * (int64_t)ell[i] + 1;
    ck->radial_quads_bytes += radial_quads_bytes(count_of(value_table), count_of(derivative_table));
  }
  if (functions > int32_limit)
    argument_error(ck, arg, ", element %d has %lld functions, more than 2147483647", s + 1, (long long)functions);
  return (int32_t)functions;
}

// The atom table, the first time a processed block lists an atom: a structure array with the
// fields every evaluation reads.
void prepare_atom_table(argument_checks* ck) {
  const int arg = ck->settings->atom_table_arg;
  const mxArray* atoms = ck->prhs[arg];
  require(ck, arg, atoms, STRUCT_ARRAY, 0, "%s", "");
  const int64_t n = count_of(atoms);
  ck->atom_count = (int32_t)(n < int32_limit ? n : int32_limit);  // list entries are int32
  struct {
    const char* name;
    int* number;
  } fields[] = {{"position", &ck->position_field},
                {"neutralatomindex", &ck->species_field},
                {"dispindex", &ck->disp_field},
                {"atomindex", &ck->atom_field},
                {ck->stage[0].basis_field, &ck->basis_field[0]},
                {ck->stage[ck->stage_count - 1].basis_field, &ck->basis_field[ck->stage_count - 1]}};
  for (const auto& f : fields) {
    *f.number = mxGetFieldNumber(atoms, f.name);
    if (*f.number < 0) argument_error(ck, arg, " has no field %s", f.name);
  }
  for (int k = 0; k < ck->stage_count; ++k) {
    ck->atom_orbitals[k] = static_cast<int32_t*>(check_scratch(ck, ck->atom_count, sizeof(int32_t)));
    for (int32_t a = 0; a < ck->atom_count; ++a) ck->atom_orbitals[k][a] = -1;
    const int64_t nspecies = count_of(ck->prhs[ck->stage[k].species_arg]);
    ck->species_orbitals[k] = static_cast<int32_t*>(check_scratch(ck, nspecies, sizeof(int32_t)));
    for (int64_t s = 0; s < nspecies; ++s) ck->species_orbitals[k][s] = -1;
  }
}

// An int32 field of atom a, checked.
int32_t atom_int32(argument_checks* ck, int32_t a, int field, const char* name) {
  const int arg = ck->settings->atom_table_arg;
  const mxArray* value = mxGetFieldByNumber(ck->prhs[arg], (mwIndex)a, field);
  require(ck, arg, value, INT32_VALUES, 1, ", element %d, field %s", a + 1, name);
  return first_int32(value);
}

// Atom a, the first time a processed block lists it: its fields, its species in every stage's
// table, and 32-bit room for the indices of its functions.  Records its functions per stage.
void check_atom(argument_checks* ck, int32_t a) {
  const int arg = ck->settings->atom_table_arg;
  const mxArray* position = mxGetFieldByNumber(ck->prhs[arg], (mwIndex)a, ck->position_field);
  require(ck, arg, position, REAL_DOUBLE, 3, ", element %d, field position", a + 1);
  const double* x = mxGetPr(position);
  for (int c = 0; c < 3; ++c)
    if (!(fabs(x[c]) <= coordinate_limit))
      argument_error(ck, arg, ", element %d, field position holds %g; coordinates must be finite, of magnitude up to "
                     "1e200", a + 1, x[c]);

  const int32_t species = atom_int32(ck, a, ck->species_field, "neutralatomindex");
  const int32_t disp = atom_int32(ck, a, ck->disp_field, "dispindex");
  const int32_t atom = atom_int32(ck, a, ck->atom_field, "atomindex");
  // The evaluation subtracts 1 from each index.
  if (disp == INT32_MIN) argument_error(ck, arg, ", element %d: dispindex %d is out of range", a + 1, disp);
  if (atom == INT32_MIN) argument_error(ck, arg, ", element %d: atomindex %d is out of range", a + 1, atom);
  for (int k = 0; k < ck->stage_count; ++k) {
    const int species_arg = ck->stage[k].species_arg;
    const int64_t nspecies = count_of(ck->prhs[species_arg]);
    if (species < 1 || species > nspecies)
      argument_error(ck, arg, ", element %d: neutralatomindex %d names no element of argument %d (%s), which has %lld",
                     a + 1, species, species_arg + 1, name_of(ck, species_arg), (long long)nspecies);
    int32_t& functions = ck->species_orbitals[k][species - 1];
    if (functions < 0) functions = check_species(ck, k, species - 1);
    const char* basis_name = ck->stage[k].basis_field;
    const int32_t basis = atom_int32(ck, a, ck->basis_field[k], basis_name);
    if (basis == INT32_MIN) argument_error(ck, arg, ", element %d: %s %d is out of range", a + 1, basis_name, basis);
    if ((int64_t)basis - 1 + functions > int32_limit)
      argument_error(ck, arg, ", element %d: %s %d with %d functions runs past index 2147483647", a + 1, basis_name,
                     basis, functions);
    ck->atom_orbitals[k][a] = functions;
  }
}

// Block b is processed: its points must be countable in 32-bit arithmetic (a list may have more
// cells than the grid has blocks; such a block has no points, but its index still enters the
// products of block_grid_points).
void check_block_points(argument_checks* ck, int64_t b, int64_t E, const int32_t* N) {
  const int arg = ck->settings->block_lists_arg;
  if (N[0] < 1 || N[1] < 1)
    argument_error(ck, arg, " {%lld} is processed, but the grid of argument %d has no points on axis %d",
                   (long long)(b + 1), ck->settings->grid_info_arg + 1, N[0] < 1 ? 1 : 2);
  const int64_t B1 = (N[0] + E - 1) / E, B2 = (N[1] + E - 1) / E;
  const int64_t q = b / B1;
  const int64_t block[3] = {b % B1, q % B2, q / B2};
  int64_t L[3];
  for (int k = 0; k < 3; ++k) {
    const int64_t start = E * block[k];
    if (start + E > int32_limit)
      argument_error(ck, arg, " {%lld}: the block starts at grid index %lld on axis %d, beyond 32-bit grid arithmetic",
                     (long long)(b + 1), (long long)start, k + 1);
    L[k] = (start + E < N[k] ? start + E : N[k]) - start;
  }
  const int64_t plane = L[2] * L[1];
  const int64_t np = plane * L[0];
  if (plane < INT32_MIN || plane > int32_limit || np < INT32_MIN || np > int32_limit)
    argument_error(ck, arg, " {%lld}: the block lies too far beyond the grid for 32-bit point counts",
                   (long long)(b + 1));
}

// The capacity-sized buffers at capacity C: the batch (C x F), the result rows (R*ns*C) and, in
// the plug-ins with a pair map, the packed blocks (R*ns*C(C+1)/2, offsets up to C(C+1)).
void check_capacity_sizes(argument_checks* ck, const call_context* ctx, int32_t ns, element_count C,
                          element_count F, int arg, const char* cause) {
  check_buffer_size(ck, C * F, arg, cause);
  check_buffer_size(ck, (element_count)ctx->R * ns * C, arg, cause);
  if (ck->settings->pair_map_arg >= 0) {
    check_buffer_size(ck, C * (C + 1), arg, cause);
    check_buffer_size(ck, (element_count)ctx->R * ns * (C * (C + 1) / 2), arg, cause);
  }
}

}  // namespace

void begin_argument_checks(argument_checks* ck, const plugin_settings* settings, const mxArray* const* prhs) {
  ck->settings = settings;
  ck->prhs = prhs;
  ck->stage_count = 0;
  ck->points = 0;
  ck->atom_count = -1;
  for (int k = 0; k < MAX_EVALUATION_STAGES; ++k) ck->atom_orbitals[k] = ck->species_orbitals[k] = nullptr;
  ck->position_field = ck->species_field = ck->disp_field = ck->atom_field = -1;
  ck->basis_field[0] = ck->basis_field[1] = -1;
  ck->block_edge = 0;
  ck->has_filter = 0;
  ck->longest_list = 0;
  ck->radial_quads_bytes = 0;
  ck->reach[0] = ck->reach[1] = nullptr;
  ck->block_coordinates = nullptr;
  ck->block_grid_indices = nullptr;
  ck->arena_used = 0;
  ck->block_count = 0;
}

void end_argument_checks(argument_checks* ck) { release_scratch(ck); }

void argument_error(argument_checks* ck, int arg, const char* format, ...) {
  char text[768];
  int n = snprintf(text, sizeof text, "argument %d (%s)", arg + 1, name_of(ck, arg));
  if (n < 0) n = 0;
  va_list args;
  va_start(args, format);
  vsnprintf(text + n, sizeof text - (size_t)n, format, args);
  va_end(args);
  report(ck, text);
}

void path_error(argument_checks* ck, const array_path* at, const char* format, ...) {
  char text[768];
  int n = snprintf(text, sizeof text, "argument %d (%s)%s", at->arg + 1, name_of(ck, at->arg), path_text(at).text);
  if (n < 0) n = 0;
  va_list args;
  va_start(args, format);
  vsnprintf(text + n, sizeof text - (size_t)n, format, args);
  va_end(args);
  report(ck, text);
}

void check_component_flags(argument_checks* ck) {
  const int arg = ck->settings->flags_arg;
  require(ck, arg, ck->prhs[arg], INT32_VALUES, ck->settings->flag_count, "%s", "");
}

int32_t check_spin_count(argument_checks* ck, int arg) {
  const mxArray* a = ck->prhs[arg];
  if (!a) argument_error(ck, arg, " is missing");
  const int64_t n = count_of(a);
  if (n == 0) return 0;
  require(ck, arg, a, CELL_ARRAY, 0, "%s", "");
  if (n > int32_limit) argument_error(ck, arg, " has %lld cells, more than 2147483647 spin channels", (long long)n);
  return (int32_t)n;
}

array_path argument_path(argument_checks* ck, int arg) {
  array_path p;
  p.array = ck->prhs[arg];
  p.arg = arg;
  p.depth = 0;
  p.cell[0] = p.cell[1] = p.cell[2] = 0;
  return p;
}

array_path cell_element(argument_checks* ck, const array_path* parent, int32_t index) {
  require_path(ck, parent, CELL_ARRAY, 0);
  const int64_t n = count_of(parent->array);
  if (index >= n)
    path_error(ck, parent, " has %lld cell%s; cell %d is read", (long long)n, n == 1 ? "" : "s", index + 1);
  array_path child = *parent;
  if (child.depth < 3) child.cell[child.depth++] = index;
  child.array = mxGetCell(parent->array, (mwIndex)index);
  if (!child.array) path_error(ck, &child, " is missing");
  return child;
}

array_path* path_list(argument_checks* ck, int64_t count) {
  return static_cast<array_path*>(check_scratch(ck, count, sizeof(array_path)));
}

void check_frame_arguments(argument_checks* ck, const call_context* ctx, int32_t ns, const evaluation_stage* stages,
                           int stage_count) {
  const plugin_settings* s = ck->settings;
  ck->stage_count = stage_count;
  for (int k = 0; k < stage_count; ++k) ck->stage[k] = stages[k];

  // Species tables: the angular channel count reads every `ell`.
  int64_t largest_ell = 0;
  int ell_arg = stages[0].species_arg;
  for (int k = 0; k < stage_count; ++k) {
    const int64_t largest = check_ell_fields(ck, stages[k].species_arg);
    if (largest > largest_ell) {
      largest_ell = largest;
      ell_arg = stages[k].species_arg;
    }
  }
  const element_count w = (element_count)largest_ell + 1;

  // Block edge and the point-sized buffers.
  const int edge_arg = s->block_edge_arg;
  require(ck, edge_arg, ck->prhs[edge_arg], INT32_VALUES, 1, "%s", "");
  const int32_t E = first_int32(ck->prhs[edge_arg]);
  if (E < 1) argument_error(ck, edge_arg, " is %d; the block edge must be at least 1", E);
  ck->block_edge = E;
  const element_count F = (element_count)E * E * E;
  char cause[160];
  snprintf(cause, sizeof cause, " is %d: blocks of %.0f points", E, F);
  check_buffer_size(ck, 3 * F, edge_arg, cause);
  const element_count K = ctx->scratch_gradients ? 4 : 1;
  check_buffer_size(ck, F * ((1 + 6) + K * (1 + 1)), edge_arg, cause);
  snprintf(cause, sizeof cause, " has angular momenta up to %lld: point records of %.0f doubles for blocks of %.0f points",
           (long long)largest_ell, (w + 6) + K * (w * w + 1), F);
  check_buffer_size(ck, F * ((w + 6) + K * (w * w + 1)), ell_arg, cause);
  snprintf(cause, sizeof cause, " is %d: blocks of %.0f points with %d spin channels and %d outputs each", E, F, ns,
           ctx->R);
  check_buffer_size(ck, ((element_count)ctx->R + 1) * ns * F, edge_arg, cause);
  snprintf(cause, sizeof cause, " is %d: blocks of %.0f points with at least 256 rows", E, F);
  check_capacity_sizes(ck, ctx, ns, 256, F, edge_arg, cause);

  // Grid description: element 0, three coordinate vectors and three point counts.
  const int grid_arg = s->grid_info_arg;
  const mxArray* grid = ck->prhs[grid_arg];
  require(ck, grid_arg, grid, STRUCT_ARRAY, 1, "%s", "");
  static const char* const vector_fields[4] = {"position", "gridBasisVector1", "gridBasisVector2", "gridBasisVector3"};
  static const char* const count_fields[3] = {"numberOfGrids1", "numberOfGrids2", "numberOfGrids3"};
  for (const char* field : vector_fields) {
    const mxArray* v = mxGetField(grid, 0, field);
    require(ck, grid_arg, v, REAL_DOUBLE, 3, ", field %s", field);
    const double* x = mxGetPr(v);
    for (int c = 0; c < 3; ++c)
      if (!(fabs(x[c]) <= coordinate_limit))
        argument_error(ck, grid_arg, ", field %s holds %g; coordinates must be finite, of magnitude up to 1e200", field,
                       x[c]);
  }
  int32_t N[3];
  for (int k = 0; k < 3; ++k) {
    const mxArray* v = mxGetField(grid, 0, count_fields[k]);
    require(ck, grid_arg, v, REAL_NUMBER, 1, ", field %s", count_fields[k]);
    const double x = mxGetScalar(v) + point_count_margin;
    if (!(x > -1.0 && x < 2147483648.0))
      argument_error(ck, grid_arg, ", field %s is %g; a point count from 0 to 2147483647 is needed", count_fields[k],
                     mxGetScalar(v));
    N[k] = (int32_t)x;
  }
  const element_count points = (element_count)N[0] * N[1] * N[2];
  if (points > (element_count)int32_limit)
    argument_error(ck, grid_arg, ": %d x %d x %d = %.0f points, more than 2147483647 (grid indices are 32-bit)", N[0],
                   N[1], N[2], points);
  ck->points = (int64_t)points;

  // Atom filter: an ascending int32 list, or empty for none.
  const int filter_arg = s->filter_arg;
  const mxArray* filter = ck->prhs[filter_arg];
  if (!filter) argument_error(ck, filter_arg, " is missing");
  const bool has_filter = !mxIsEmpty(filter);
  ck->has_filter = has_filter;
  if (has_filter) {
    require(ck, filter_arg, filter, INT32_VALUES, 1, "%s", "");
    const int32_t* f = static_cast<const int32_t*>(mxGetData(filter));
    const int64_t nf = count_of(filter);
    for (int64_t k = 1; k < nf; ++k)
      if (f[k] < f[k - 1])
        argument_error(ck, filter_arg, " is not in ascending order: element %lld (%d) follows %d", (long long)(k + 1),
                       f[k], f[k - 1]);
  }

  // Block lists: every processed block, its points and its atoms.
  const int lists_arg = s->block_lists_arg;
  const mxArray* lists = ck->prhs[lists_arg];
  if (!lists) argument_error(ck, lists_arg, " is missing");
  const int64_t block_count = count_of(lists);
  if (block_count > 0) require(ck, lists_arg, lists, CELL_ARRAY, 0, "%s", "");
  if (block_count > int32_limit)
    argument_error(ck, lists_arg, " has %lld cells, more than 2147483647 blocks", (long long)block_count);
  int64_t largest_rows = 0, largest_block = -1;
  for (int64_t b = 0; b < block_count; ++b) {
    // An unset cell (NULL in MATLAB) is an empty list, and its block is skipped.
    const mxArray* list = mxGetCell(lists, (mwIndex)b);
    const long long cell = (long long)(b + 1);
    if (!list || mxIsEmpty(list)) continue;
    require(ck, lists_arg, list, INT32_VALUES, 0, " {%lld}", cell);
    const int32_t* entries = static_cast<const int32_t*>(mxGetData(list));
    const int64_t n = count_of(list);
    if (has_filter) {
      for (int64_t k = 1; k < n; ++k)
        if (entries[k] < entries[k - 1])
          argument_error(ck, lists_arg, " {%lld} is not in ascending order (entry %lld is %d after %d), as every list "
                         "must be when argument %d (atom filter) is given", cell, (long long)(k + 1), entries[k],
                         entries[k - 1], filter_arg + 1);
      if (lists_are_disjoint(filter, list) != 0) continue;
    }
    check_block_points(ck, b, E, N);
    if (n > ck->longest_list) ck->longest_list = n;
    if (ck->atom_count < 0) prepare_atom_table(ck);
    int64_t rows[MAX_EVALUATION_STAGES] = {0, 0};
    for (int64_t k = 0; k < n; ++k) {
      const int32_t a = entries[k];
      if (a < 1 || a > ck->atom_count)
        argument_error(ck, lists_arg, " {%lld}: entry %lld is atom %d, but argument %d (%s) has %d elements", cell,
                       (long long)(k + 1), a, s->atom_table_arg + 1, name_of(ck, s->atom_table_arg), ck->atom_count);
      if (ck->atom_orbitals[0][a - 1] < 0) check_atom(ck, a - 1);
      for (int st = 0; st < stage_count; ++st) rows[st] += ck->atom_orbitals[st][a - 1];
    }
    for (int st = 0; st < stage_count; ++st)
      if (rows[st] > largest_rows) {
        largest_rows = rows[st];
        largest_block = b;
      }
  }

  // The capacity grows in steps of 256 until the largest batch fits.
  if (largest_rows > 256) {
    const element_count C = ceil((element_count)largest_rows / 256) * 256;
    snprintf(cause, sizeof cause, " {%lld} lists atoms with %lld functions: batches of %.0f rows on blocks of %.0f points",
             (long long)(largest_block + 1), (long long)largest_rows, C, F);
    check_capacity_sizes(ck, ctx, ns, C, F, lists_arg, cause);
  }
}

void check_grid_functions(argument_checks* ck, const array_path* grids, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    require_path(ck, &grids[k], REAL_DOUBLE, 0);
    const int64_t n = count_of(grids[k].array);
    if (n < ck->points)
      path_error(ck, &grids[k], " has %lld element%s, but the grid has %lld points", (long long)n, n == 1 ? "" : "s",
                 (long long)ck->points);
  }
}

namespace {

// ---- the rows of processed blocks ----

// The atom list of block b if the frame processes the block (a list that is not empty and, with
// a filter, shares an atom with it), else nullptr.  The lists have passed check_frame_arguments.
const mxArray* processed_list(const argument_checks* ck, int64_t b) {
  const mxArray* list = mxGetCell(ck->prhs[ck->settings->block_lists_arg], (mwIndex)b);
  if (!list || mxIsEmpty(list)) return nullptr;
  if (ck->has_filter && lists_are_disjoint(ck->prhs[ck->settings->filter_arg], list) != 0) return nullptr;
  return list;
}

// Scratch for the points of one block, and the grid description loaded for block_grid_points
// (the frame loads it again before its first block).
void prepare_block_points(argument_checks* ck) {
  if (ck->block_coordinates) return;
  const int64_t F = (int64_t)ck->block_edge * ck->block_edge * ck->block_edge;
  ck->block_coordinates = static_cast<double*>(check_scratch(ck, 3 * F, sizeof(double)));
  ck->block_grid_indices = static_cast<int32_t*>(check_scratch(ck, F, sizeof(int32_t)));
  load_grid_descriptor(ck->prhs[ck->settings->grid_info_arg], ck->block_edge);
}

// The rows that each entry of block b's atom list gives in a stage, exactly as the evaluation
// makes them: the block's points from block_grid_points, their smallest distance to the atom
// from block_minimum_distance, and per radial function the reach rule of place_radial_rows (a
// function that no point lies within passes its orbital indices over).  rows[k] belongs to
// entry k (rows[k].rows = 0: none); returns the entry count.
int64_t block_entry_rows(argument_checks* ck, int stage, int64_t b, const mxArray* list, atom_reach* rows) {
  int32_t np = 0;
  block_grid_points((int32_t)b, &np, ck->block_coordinates, ck->block_grid_indices);
  const mxArray* atoms = ck->prhs[ck->settings->atom_table_arg];
  const mxArray* species = ck->prhs[ck->stage[stage].species_arg];
  const int32_t* entries = static_cast<const int32_t*>(mxGetData(list));
  const int64_t n = count_of(list);
  for (int64_t k = 0; k < n; ++k) {
    const atom_entry atom = look_up_atom(atoms, entries, (int32_t)k, ck->basis_field[stage]);
    const double rmin = block_minimum_distance(np, ck->block_coordinates, atom.position);
    const species_lookup sp = look_up_species(species, atom.species);
    atom_reach& r = rows[k];
    r.rows = r.first = r.last = 0;
    int32_t placed = 0, basis = atom.basis;
    for (int32_t i = 0; i < sp.nrad; ++i) {
      const int32_t first = basis;
      if (place_radial_rows(sp, i, rmin, INT32_MAX, &placed, &basis) == RADIAL_MISSES_BLOCK) continue;
      const int32_t nm = 2 * sp.ell[i] + 1;
      if (r.rows == 0) r.first = first;
      r.last = first + nm - 1;
      r.rows += nm;
      basis += nm;
    }
  }
  return n;
}

// Per stage and atom, the rows it gives over all processed blocks (rows nonzero when it has any;
// first and last the smallest and largest orbital index of a row).  Found once per call.
void find_reach(argument_checks* ck) {
  if (ck->reach[0]) return;
  prepare_block_points(ck);
  atom_reach* rows = static_cast<atom_reach*>(check_scratch(ck, ck->longest_list, sizeof(atom_reach)));
  for (int st = 0; st < ck->stage_count; ++st) {
    ck->reach[st] = static_cast<atom_reach*>(check_scratch(ck, ck->atom_count, sizeof(atom_reach)));
    for (int32_t a = 0; a < ck->atom_count; ++a) ck->reach[st][a].rows = 0;
  }
  const int64_t block_count = count_of(ck->prhs[ck->settings->block_lists_arg]);
  for (int64_t b = 0; b < block_count; ++b) {
    const mxArray* list = processed_list(ck, b);
    if (!list) continue;
    const int32_t* entries = static_cast<const int32_t*>(mxGetData(list));
    for (int st = 0; st < ck->stage_count; ++st) {
      const int64_t n = block_entry_rows(ck, st, b, list, rows);
      for (int64_t k = 0; k < n; ++k) {
        if (rows[k].rows == 0) continue;
        atom_reach& r = ck->reach[st][entries[k] - 1];
        if (r.rows == 0) {
          r = rows[k];
          continue;
        }
        if (rows[k].first < r.first) r.first = rows[k].first;
        if (rows[k].last > r.last) r.last = rows[k].last;
      }
    }
  }
}

// The orbital indices of the first and last row that atom a gives in the stage: under the cheap
// bound (exact false) those of all functions of an atom in use, else those of its rows in
// processed blocks.  False when it has no row.
bool atom_rows(argument_checks* ck, int stage, int32_t a, bool exact, int32_t* first, int32_t* last) {
  if (exact) {
    const atom_reach& r = ck->reach[stage][a];
    *first = r.first;
    *last = r.last;
    return r.rows != 0;
  }
  const int32_t functions = ck->atom_orbitals[stage][a];
  if (functions <= 0) return false;
  const int32_t basis = atom_int32(ck, a, ck->basis_field[stage], ck->stage[stage].basis_field);
  *first = basis - 1;
  *last = (int32_t)((int64_t)basis - 1 + functions - 1);
  return true;
}

// ---- orbital vectors ----

// Whether the vector of every row exists in every container, is of the call's kind and, when
// dense, holds the row's orbital index: under the cheap bound (exact false); with `exact`, for
// the rows found block by block, and the first problem is reported instead.
bool vector_rows_fit(argument_checks* ck, const array_path* containers, int64_t count, int stage, bool sparse,
                     const array_path* first_vector, bool exact) {
  const char* kind = sparse ? "sparse" : "dense";
  const int atom_arg = ck->settings->atom_table_arg;
  const char* basis_name = ck->stage[stage].basis_field;
  for (int32_t a = 0; a < ck->atom_count; ++a) {
    int32_t first = 0, last = 0;
    if (!atom_rows(ck, stage, a, exact, &first, &last)) continue;
    const int32_t disp = atom_int32(ck, a, ck->disp_field, "dispindex");
    if (disp < 1) {
      if (!exact) return false;
      argument_error(ck, atom_arg, ", element %d: dispindex %d is below 1; it selects a cell of argument %d", a + 1, disp,
                     containers[0].arg + 1);
    }
    if (!sparse && first < 0) {
      if (!exact) return false;
      argument_error(ck, atom_arg, ", element %d: %s %d is below 1, but the vectors of argument %d are dense", a + 1,
                     basis_name, atom_int32(ck, a, ck->basis_field[stage], basis_name), containers[0].arg + 1);
    }
    for (int64_t k = 0; k < count; ++k) {
      const array_path& c = containers[k];
      const int64_t cells = count_of(c.array);
      if (disp > cells) {
        if (!exact) return false;
        argument_error(ck, atom_arg, ", element %d: dispindex %d has no cell in argument %d%s (%lld cell%s)", a + 1,
                       disp, c.arg + 1, path_text(&c).text, (long long)cells, cells == 1 ? "" : "s");
      }
      array_path v = c;
      if (v.depth < 3) v.cell[v.depth++] = disp - 1;
      v.array = mxGetCell(c.array, (mwIndex)(disp - 1));
      if (!v.array || !mxIsDouble(v.array) || mxIsComplex(v.array) || mxIsSparse(v.array) != sparse) {
        if (!exact) return false;
        path_error(ck, &v, " is %s; every vector of the call must be a real %s double vector, like argument %d%s",
                   array_description(v.array).text, kind, first_vector->arg + 1, path_text(first_vector).text);
      }
      if (sparse) {
        if (mxGetN(v.array) < 1) {
          if (!exact) return false;
          path_error(ck, &v, " is a sparse array without columns; its first column is read");
        }
      } else if (count_of(v.array) <= last) {
        if (!exact) return false;
        path_error(ck, &v, " has %lld element%s, but the functions of argument %d (%s) element %d reach element %lld",
                   (long long)count_of(v.array), count_of(v.array) == 1 ? "" : "s", atom_arg + 1,
                   name_of(ck, atom_arg), a + 1, (long long)last + 1);
      }
    }
  }
  return true;
}

// ---- pair matrices ----

// What a matrix must hold: rows and columns up to these orbital indices; via: the first pair-map
// entry that names it, for messages.
struct matrix_need {
  int32_t last_row, last_column, via_row, via_column;
};

// The pair map and the containers of one check, and what each matrix must hold.
struct pair_scope {
  const array_path* containers;
  int64_t count;
  bool sparse;
  array_path first_matrix;
  const int32_t* entries;  // the pair map, column-major
  int64_t R, map_columns;
  int64_t cells, fewest;   // the fewest cells of any container, and which container has them
  matrix_need* need;       // per matrix number - 1, below cells
};

// Entry (r, c) of the pair map (0-based displacement indices) is read for rows up to orbital
// index last_row and columns up to last_column; a diagonal entry must name a matrix (atom: an
// atom-table element of that displacement index, for the message).  Records what the matrix it
// names must hold.
bool note_pair(argument_checks* ck, pair_scope* ps, int32_t r, int32_t c, int32_t last_row, int32_t last_column,
               int32_t atom, bool report) {
  const int map_arg = ck->settings->pair_map_arg;
  const int32_t m = ps->entries[r + ps->R * c];
  if (r == c && m < 1) {
    if (!report) return false;
    argument_error(ck, map_arg, " (%d, %d) is %d, but displacement index %d is in use (argument %d, element %d) "
                   "and needs a matrix", r + 1, r + 1, m, r + 1, ck->settings->atom_table_arg + 1, atom + 1);
  }
  if (m < 1) return true;
  if (m > ps->cells) {
    if (!report) return false;
    const array_path& fewest = ps->containers[ps->fewest];
    argument_error(ck, map_arg, " (%d, %d) is %d, but argument %d%s has %lld cell%s", r + 1, c + 1, m, fewest.arg + 1,
                   path_text(&fewest).text, (long long)ps->cells, ps->cells == 1 ? "" : "s");
  }
  matrix_need& n = ps->need[m - 1];
  if (n.via_row < 0) {
    n.via_row = r;
    n.via_column = c;
    n.last_row = last_row;
    n.last_column = last_column;
  } else {
    if (last_row > n.last_row) n.last_row = last_row;
    if (last_column > n.last_column) n.last_column = last_column;
  }
  return true;
}

// Every atom with rows: its displacement index lies within the pair map, and its orbital indices
// are not negative (they number columns).
bool pair_atoms_fit(argument_checks* ck, const pair_scope* ps, int stage, bool exact) {
  const int atom_arg = ck->settings->atom_table_arg;
  const int map_arg = ck->settings->pair_map_arg;
  const char* basis_name = ck->stage[stage].basis_field;
  for (int32_t a = 0; a < ck->atom_count; ++a) {
    int32_t first = 0, last = 0;
    if (!atom_rows(ck, stage, a, exact, &first, &last)) continue;
    const int32_t disp = atom_int32(ck, a, ck->disp_field, "dispindex");
    const int64_t d = (int64_t)disp - 1;
    // Entry (d, d) at d + R*d, formed in 32-bit arithmetic.
    if (d < 0 || d >= ps->R || d >= ps->map_columns || d + ps->R * d > int32_limit) {
      if (!exact) return false;
      argument_error(ck, atom_arg, ", element %d: dispindex %d is outside argument %d (%s), which is %lld x %lld", a + 1,
                     disp, map_arg + 1, name_of(ck, map_arg), (long long)ps->R, (long long)ps->map_columns);
    }
    if (first < 0) {
      if (!exact) return false;
      argument_error(ck, atom_arg, ", element %d: %s %d is below 1; it numbers rows and columns of the matrices of "
                     "argument %d", a + 1, basis_name, atom_int32(ck, a, ck->basis_field[stage], basis_name),
                     ps->containers[0].arg + 1);
    }
  }
  return true;
}

// The cheap bound: every pair of displacement indices in use, each with the largest orbital
// index of all functions of its atoms.
bool displacement_pairs_fit(argument_checks* ck, pair_scope* ps, int stage) {
  struct displacement_use {
    int32_t first_atom, last_function;
  };
  displacement_use* use = static_cast<displacement_use*>(check_scratch(ck, ps->R, sizeof(displacement_use)));
  int32_t* in_use = static_cast<int32_t*>(check_scratch(ck, ps->R, sizeof(int32_t)));
  int64_t used = 0;
  for (int64_t d = 0; d < ps->R; ++d) use[d].first_atom = -1;
  for (int32_t a = 0; a < ck->atom_count; ++a) {
    int32_t first = 0, last = 0;
    if (!atom_rows(ck, stage, a, false, &first, &last)) continue;
    const int32_t d = atom_int32(ck, a, ck->disp_field, "dispindex") - 1;  // within the map (pair_atoms_fit)
    if (use[d].first_atom < 0) {
      use[d].first_atom = a;
      use[d].last_function = last;
      in_use[used++] = d;
    } else if (last > use[d].last_function) {
      use[d].last_function = last;
    }
  }
  for (int64_t i = 0; i < used; ++i)
    for (int64_t j = 0; j < used; ++j) {
      const int32_t r = in_use[i], c = in_use[j];
      if (!note_pair(ck, ps, r, c, use[r].last_function, use[c].last_function, use[r].first_atom, false)) return false;
    }
  return true;
}

// The pairs the transfer reads: in every processed block, the batch splits into runs of rows of
// one displacement index; each run reads the diagonal entry of its displacement index for its
// own triangle and, for every run before it, the entry (earlier run, this run) for their
// rectangle.  Run only for the exact rows: the first problem is reported.
bool block_pairs_fit(argument_checks* ck, pair_scope* ps, int stage) {
  struct displacement_run {
    int32_t disp, last, atom;
  };
  prepare_block_points(ck);
  atom_reach* rows = static_cast<atom_reach*>(check_scratch(ck, ck->longest_list, sizeof(atom_reach)));
  displacement_run* runs = static_cast<displacement_run*>(check_scratch(ck, ck->longest_list, sizeof(displacement_run)));
  const int64_t block_count = count_of(ck->prhs[ck->settings->block_lists_arg]);
  for (int64_t b = 0; b < block_count; ++b) {
    const mxArray* list = processed_list(ck, b);
    if (!list) continue;
    const int32_t* entries = static_cast<const int32_t*>(mxGetData(list));
    const int64_t n = block_entry_rows(ck, stage, b, list, rows);
    int64_t nruns = 0;
    for (int64_t k = 0; k < n; ++k) {
      if (rows[k].rows == 0) continue;  // an atom without rows does not split a run
      const int32_t a = entries[k] - 1;
      const int32_t d = atom_int32(ck, a, ck->disp_field, "dispindex") - 1;
      if (nruns > 0 && runs[nruns - 1].disp == d) {
        if (rows[k].last > runs[nruns - 1].last) runs[nruns - 1].last = rows[k].last;
      } else {
        runs[nruns++] = {d, rows[k].last, a};
      }
    }
    for (int64_t j = 0; j < nruns; ++j) {
      const displacement_run& A = runs[j];
      for (int64_t i = 0; i < j; ++i)
        if (!note_pair(ck, ps, runs[i].disp, A.disp, runs[i].last, A.last, runs[i].atom, true)) return false;
      if (!note_pair(ck, ps, A.disp, A.disp, A.last, A.last, A.atom, true)) return false;
    }
  }
  return true;
}

// Every matrix that a pair reads, in every container: of the call's kind and large enough.
bool matrices_fit(argument_checks* ck, const pair_scope* ps, bool report) {
  const char* kind = ps->sparse ? "sparse" : "dense";
  const int map_arg = ck->settings->pair_map_arg;
  for (int64_t m = 0; m < ps->cells; ++m) {
    const matrix_need& n = ps->need[m];
    if (n.via_row < 0) continue;
    for (int64_t k = 0; k < ps->count; ++k) {
      array_path v = ps->containers[k];
      if (v.depth < 3) v.cell[v.depth++] = (int32_t)m;
      v.array = mxGetCell(ps->containers[k].array, (mwIndex)m);
      if (!v.array || !mxIsDouble(v.array) || mxIsComplex(v.array) || mxIsSparse(v.array) != ps->sparse) {
        if (!report) return false;
        path_error(ck, &v, " is %s; every matrix of the call must be a real %s double matrix, like argument %d%s",
                   array_description(v.array).text, kind, ps->first_matrix.arg + 1, path_text(&ps->first_matrix).text);
      }
      const int64_t rows = (int64_t)mxGetM(v.array), columns = (int64_t)mxGetN(v.array);
      if (columns <= n.last_column || (!ps->sparse && rows <= n.last_row)) {
        if (!report) return false;
        path_error(ck, &v, " is %lld x %lld, but functions up to index %d (rows) and %d (columns) reach it through "
                   "argument %d (%s) (%d, %d)", (long long)rows, (long long)columns, n.last_row + 1, n.last_column + 1,
                   map_arg + 1, name_of(ck, map_arg), n.via_row + 1, n.via_column + 1);
      }
      // Dense columns start at rows*v, a 32-bit offset.
      if (!ps->sparse && (rows > int32_limit || rows * n.last_column > int32_limit)) {
        if (!report) return false;
        path_error(ck, &v, " is %lld x %lld: its column offsets exceed 32-bit arithmetic", (long long)rows,
                   (long long)columns);
      }
    }
  }
  return true;
}

bool pair_rows_fit(argument_checks* ck, pair_scope* ps, int stage, bool exact) {
  for (int64_t m = 0; m < ps->cells; ++m) ps->need[m].via_row = -1;
  if (!pair_atoms_fit(ck, ps, stage, exact)) return false;
  if (exact ? !block_pairs_fit(ck, ps, stage) : !displacement_pairs_fit(ck, ps, stage)) return false;
  return matrices_fit(ck, ps, exact);
}

// ---- per-atom vectors ----

// Whether every dense per-atom vector is longer than the largest atomindex - 1 of an atom with
// rows: under the cheap bound (exact false); with `exact`, for the rows found block by block, and
// the first problem is reported instead.
bool per_atom_rows_fit(argument_checks* ck, const array_path* vectors, int64_t count, int stage, bool exact) {
  const int atom_arg = ck->settings->atom_table_arg;
  int32_t largest = 0, largest_atom = -1;
  for (int32_t a = 0; a < ck->atom_count; ++a) {
    int32_t first = 0, last = 0;
    if (!atom_rows(ck, stage, a, exact, &first, &last)) continue;
    const int32_t atom = atom_int32(ck, a, ck->atom_field, "atomindex");
    if (atom < 1) {
      if (!exact) return false;
      argument_error(ck, atom_arg, ", element %d: atomindex %d is below 1, but the per-atom vectors of argument %d are "
                     "dense", a + 1, atom, vectors[0].arg + 1);
    }
    if (atom > largest) {
      largest = atom;
      largest_atom = a;
    }
  }
  for (int64_t k = 0; k < count; ++k)
    if (count_of(vectors[k].array) < largest) {
      if (!exact) return false;
      path_error(ck, &vectors[k], " has %lld element%s, but argument %d (%s) element %d has atomindex %d",
                 (long long)count_of(vectors[k].array), count_of(vectors[k].array) == 1 ? "" : "s", atom_arg + 1,
                 name_of(ck, atom_arg), largest_atom + 1, largest);
    }
  return true;
}

}  // namespace

void check_vector_containers(argument_checks* ck, const array_path* containers, int64_t count, int stage) {
  for (int64_t k = 0; k < count; ++k) require_path(ck, &containers[k], CELL_ARRAY, 0);
  const array_path first = cell_element(ck, &containers[0], 0);  // decides dense or sparse
  const bool sparse = mxIsSparse(first.array);
  if (ck->atom_count <= 0) return;  // no atom in use
  if (vector_rows_fit(ck, containers, count, stage, sparse, &first, false)) return;
  find_reach(ck);
  vector_rows_fit(ck, containers, count, stage, sparse, &first, true);
}

void check_pair_containers(argument_checks* ck, const array_path* containers, int64_t count, int stage) {
  for (int64_t k = 0; k < count; ++k) require_path(ck, &containers[k], CELL_ARRAY, 0);
  pair_scope ps;
  ps.containers = containers;
  ps.count = count;
  ps.first_matrix = cell_element(ck, &containers[0], 0);  // decides dense or sparse
  ps.sparse = mxIsSparse(ps.first_matrix.array);
  const int map_arg = ck->settings->pair_map_arg;
  const mxArray* map = ck->prhs[map_arg];
  require(ck, map_arg, map, INT32_VALUES, 0, "%s", "");
  if (ck->atom_count <= 0) return;  // no atom in use
  ps.entries = static_cast<const int32_t*>(mxGetData(map));
  ps.R = (int64_t)mxGetM(map);
  ps.map_columns = ps.R > 0 ? count_of(map) / ps.R : 0;
  ps.cells = count_of(containers[0].array);
  ps.fewest = 0;
  for (int64_t k = 1; k < count; ++k)
    if (count_of(containers[k].array) < ps.cells) {
      ps.cells = count_of(containers[k].array);
      ps.fewest = k;
    }
  ps.need = static_cast<matrix_need*>(check_scratch(ck, ps.cells, sizeof(matrix_need)));
  if (pair_rows_fit(ck, &ps, stage, false)) return;
  find_reach(ck);
  pair_rows_fit(ck, &ps, stage, true);
}

void check_per_atom_vectors(argument_checks* ck, const array_path* vectors, int64_t count, int stage) {
  const bool sparse = mxIsSparse(vectors[0].array);  // the first vector decides
  const char* kind = sparse ? "sparse" : "dense";
  for (int64_t k = 0; k < count; ++k) {
    const mxArray* v = vectors[k].array;
    if (!v || !mxIsDouble(v) || mxIsComplex(v) || mxIsSparse(v) != sparse)
      path_error(ck, &vectors[k], " is %s; every per-atom vector of the call must be a real %s double vector, like "
                 "argument %d%s", array_description(v).text, kind, vectors[0].arg + 1, path_text(&vectors[0]).text);
    if (sparse && mxGetN(v) < 1)
      path_error(ck, &vectors[k], " is a sparse array without columns; its first column is read");
  }
  if (sparse || ck->atom_count <= 0) return;  // a sparse vector takes any atom index
  if (per_atom_rows_fit(ck, vectors, count, stage, false)) return;
  find_reach(ck);
  per_atom_rows_fit(ck, vectors, count, stage, true);
}
