// The test host: our array model plus a loader that opens a built plug-in and calls its
// mexFunction the way MATLAB does.  Tests build inputs with the mx creation functions (or the
// small builders below), call a plug-in, and check results, errors and the release of every
// mxMalloc block.
#ifndef TESTHOST_MEXHOST_H
#define TESTHOST_MEXHOST_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "array_model_api.h"

namespace mexhost {

// Thrown by mexErrMsgTxt: ends the call; the loader turns it into call_result::error.
struct call_error {
  std::string message;
};

// ---- allocation tracking (mxMalloc / mxFree) and host violations ----
void reset_tracking();                         // clears the log, the counters and the violations
size_t live_block_count();                     // blocks obtained and not yet released
size_t obtained_count();                       // blocks obtained since the last reset
const std::vector<size_t>& allocation_log();   // byte sizes of the mxMalloc calls, in order
const std::vector<std::string>& violations();  // accesses that would be undefined in a real host
void release_live_blocks();                    // what a host does after an error ends a call
// Makes the n-th mxMalloc counted from the last reset_tracking (each call starts with one) fail
// as in a host that cannot meet the request: the call ends with "Out of memory" and nothing is
// obtained.  Fires once; 0 cancels.
void fail_allocation(size_t n);
bool arrays_identical(const mxArray* a, const mxArray* b);  // deep, bit-for-bit comparison

// ---- loading and calling plug-ins ----
typedef void (*mex_function_t)(int, mxArray**, int, const mxArray**);
typedef void (*api_version_t)(uint32_t*, uint32_t*);

struct plugin {
  std::string path;
  void* handle = nullptr;
  mex_function_t entry = nullptr;
  api_version_t api_version = nullptr;
};

// Directory of the built plug-ins of this build tree, and the path of one of them.
std::string plugin_directory();
std::string plugin_path(const std::string& name);

// Loads the plug-in (dlopen; LoadLibrary on Windows) once per process (later calls return the
// same handle) and resolves its two exports.  Aborts the test program with a message when it
// cannot.
const plugin& load_plugin(const std::string& name);
void* plugin_symbol(const plugin& p, const char* symbol);

struct call_result {
  bool error = false;             // mexErrMsgTxt ended the call
  std::string message;            // its text
  size_t blocks_obtained = 0;     // mxMalloc calls during the call
  size_t blocks_left = 0;         // blocks still live at return (before the host's clean-up)
  std::vector<size_t> allocations;   // byte sizes of every mxMalloc of the call, in order
  std::vector<std::string> violations;
  bool leak_free() const { return error || blocks_left == 0; }
};

// Calls mexFunction with no outputs.  After an error the host releases what the call left, as
// MATLAB does; after a normal return nothing is released for the plug-in, and blocks_left
// reports what it forgot.
call_result call(const plugin& p, const std::vector<mxArray*>& inputs);
call_result call(const std::string& name, const std::vector<mxArray*>& inputs);

// ---- array builders (the arrays belong to the caller; free with mxDestroyArray) ----
mxArray* make_double(const std::vector<double>& values, size_t m, size_t n);
mxArray* make_column(const std::vector<double>& values);   // m x 1
mxArray* make_row(const std::vector<double>& values);      // 1 x n
mxArray* make_scalar(double v);
mxArray* make_int32(const std::vector<int32_t>& values, size_t m, size_t n);
mxArray* make_int32_row(const std::vector<int32_t>& values);
mxArray* make_empty();                                      // 0 x 0 double
// Cell row of the elements (takes ownership).  A nullptr element stays a cell that was never
// assigned: like MATLAB, which hands the cells of cell(1, n) as NULL until they are set, the host
// then returns NULL for it (Octave hands an empty array instead).
mxArray* make_cell_row(const std::vector<mxArray*>& elements);
// Sparse m x n from (row, column, value) triplets (0-based, any order; duplicates are summed).
struct triplet {
  size_t row, col;
  double value;
};
mxArray* make_sparse(size_t m, size_t n, const std::vector<triplet>& entries);
// Struct array of n elements (1 x n) with the given field names, every field unset: like MATLAB
// (which hands a field never set, e.g. of the other elements of a structure array grown by
// s(5).x = 1, as NULL), the host returns NULL for a field until set_field gives it a value.
mxArray* make_struct(size_t n, const std::vector<std::string>& fields);
// Sets a field (takes ownership; the array it replaces is destroyed); nullptr unsets it again.
void set_field(mxArray* s, size_t element, const char* field, mxArray* value);

// Copies out the doubles of a double array (dense) or the stored values of a sparse one.
std::vector<double> doubles_of(const mxArray* a);

// RAII holder for test arrays.
struct owned {
  mxArray* a = nullptr;
  owned() = default;
  explicit owned(mxArray* p) : a(p) {}
  owned(const owned&) = delete;
  owned& operator=(const owned&) = delete;
  owned(owned&& o) noexcept : a(o.a) { o.a = nullptr; }
  owned& operator=(owned&& o) noexcept {
    if (this != &o) {
      mxDestroyArray(a);
      a = o.a;
      o.a = nullptr;
    }
    return *this;
  }
  ~owned() { mxDestroyArray(a); }
  mxArray* get() const { return a; }
  mxArray* release() {
    mxArray* p = a;
    a = nullptr;
    return p;
  }
};

}  // namespace mexhost

#endif
