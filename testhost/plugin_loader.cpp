// Loads built plug-ins (dlopen; LoadLibrary on Windows) and calls them as MATLAB would; builders
// for test arrays.
#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "mexhost.h"

#ifndef MEXHOST_PLUGIN_DIR
// Fallback directory when the MEXHOST_PLUGIN_DIR environment variable is unset or empty.
#define MEXHOST_PLUGIN_DIR "."
#endif
// The test-host plug-ins are not MATLAB or Octave MEX files (they call this host's array
// model), so they carry an extension that no such host loads.
#ifndef MEXHOST_PLUGIN_SUFFIX
#define MEXHOST_PLUGIN_SUFFIX ".mexhost"
#endif

namespace mexhost {

namespace {

#if defined(_WIN32)
// On Windows the load error is reported as the GetLastError number.
void* open_library(const std::string& path) { return (void*)LoadLibraryA(path.c_str()); }
void* library_symbol(void* handle, const char* symbol) {
  return (void*)GetProcAddress((HMODULE)handle, symbol);
}
std::string load_error() { return "Windows error " + std::to_string((unsigned long)GetLastError()); }
#else
// RTLD_NOW binds every undefined symbol, including the plug-in's mx/mex calls against this host,
// at load time, so a missing one fails here; RTLD_LOCAL keeps the plug-in's symbols out of the
// global namespace.
void* open_library(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* library_symbol(void* handle, const char* symbol) { return dlsym(handle, symbol); }
std::string load_error() { return dlerror(); }
#endif

}  // namespace

std::string plugin_directory() {
  const char* env = std::getenv("MEXHOST_PLUGIN_DIR");
  return env && *env ? env : MEXHOST_PLUGIN_DIR;
}

// With the defaults, name "foo" gives "./foo.mexhost".
std::string plugin_path(const std::string& name) { return plugin_directory() + "/" + name + MEXHOST_PLUGIN_SUFFIX; }

const plugin& load_plugin(const std::string& name) {
  // unique_ptr keeps each plugin at a fixed address, so references handed out stay valid as the
  // map grows.
  static std::map<std::string, std::unique_ptr<plugin>> loaded;
  auto it = loaded.find(name);
  if (it != loaded.end()) return *it->second;
  auto p = std::make_unique<plugin>();
  p->path = plugin_path(name);
  p->handle = open_library(p->path);
  if (!p->handle) {
    std::fprintf(stderr, "cannot load plug-in %s: %s\n", p->path.c_str(), load_error().c_str());
    std::abort();
  }
  p->entry = reinterpret_cast<mex_function_t>(library_symbol(p->handle, "mexFunction"));
  // mexfilerequiredapiversion is optional and may stay null; only a missing mexFunction aborts.
  p->api_version = reinterpret_cast<api_version_t>(library_symbol(p->handle, "mexfilerequiredapiversion"));
  if (!p->entry) {
    std::fprintf(stderr, "plug-in %s exports no mexFunction\n", p->path.c_str());
    std::abort();
  }
  // The reference is taken before the move; only the owning pointer moves, not the plugin.
  const plugin& ref = *p;
  loaded[name] = std::move(p);
  return ref;
}

void* plugin_symbol(const plugin& p, const char* symbol) { return library_symbol(p.handle, symbol); }

call_result call(const plugin& p, const std::vector<mxArray*>& inputs) {
  call_result r;
  // live_before is taken after the reset, so blocks left by earlier calls are not counted against
  // this one.
  reset_tracking();
  size_t live_before = live_block_count();
  std::vector<const mxArray*> prhs(inputs.begin(), inputs.end());
  mxArray* plhs[1] = {nullptr};
  try {
    // No outputs are requested, but plhs still offers one slot. Only call_error is caught; any
    // other exception propagates to the test.
    p.entry(0, plhs, (int)prhs.size(), prhs.data());
  } catch (const call_error& e) {
    r.error = true;
    r.message = e.message;
  }
  r.blocks_obtained = obtained_count();
  r.blocks_left = live_block_count() - live_before;
  r.allocations = allocation_log();
  r.violations = violations();
  // After an error every live block is freed, including any left by earlier calls.
  if (r.error) release_live_blocks();
  return r;
}

call_result call(const std::string& name, const std::vector<mxArray*>& inputs) { return call(load_plugin(name), inputs); }

mxArray* make_double(const std::vector<double>& values, size_t m, size_t n) {
  mxArray* a = mxCreateDoubleMatrix(m, n, mxREAL);
  // Copies at most m * n values, leaving the rest 0.0; an empty matrix has a null data pointer and
  // receives nothing.
  std::copy(values.begin(), values.begin() + std::min(values.size(), m * n), mxGetPr(a) ? mxGetPr(a) : nullptr);
  return a;
}

mxArray* make_column(const std::vector<double>& values) { return make_double(values, values.size(), 1); }
mxArray* make_row(const std::vector<double>& values) { return make_double(values, 1, values.size()); }
mxArray* make_scalar(double v) { return mxCreateDoubleScalar(v); }
mxArray* make_empty() { return mxCreateDoubleMatrix(0, 0, mxREAL); }

mxArray* make_int32(const std::vector<int32_t>& values, size_t m, size_t n) {
  mxArray* a = mxCreateNumericMatrix(m, n, mxINT32_CLASS, mxREAL);
  // The guard skips the copy for an empty matrix, whose data pointer is nullptr.
  if (m != 0 && n != 0) std::copy(values.begin(), values.begin() + std::min(values.size(), m * n), static_cast<int32_t*>(mxGetData(a)));
  return a;
}

mxArray* make_int32_row(const std::vector<int32_t>& values) { return make_int32(values, 1, values.size()); }

mxArray* make_cell_row(const std::vector<mxArray*>& elements) {
  mxArray* c = mxCreateCellMatrix(1, elements.size());
  // mxSetCell takes ownership; a nullptr element leaves the cell unassigned.
  for (size_t k = 0; k < elements.size(); ++k) mxSetCell(c, k, elements[k]);
  return c;
}

mxArray* make_sparse(size_t m, size_t n, const std::vector<triplet>& entries) {
  std::vector<triplet> sorted(entries);
  // Column-major sorting puts equal (row, column) pairs next to each other, so one pass can sum
  // duplicates.
  std::sort(sorted.begin(), sorted.end(), [](const triplet& a, const triplet& b) {
    return a.col != b.col ? a.col < b.col : a.row < b.row;
  });
  std::vector<triplet> merged;
  for (const triplet& t : sorted) {
    if (!merged.empty() && merged.back().row == t.row && merged.back().col == t.col)
      merged.back().value += t.value;
    else
      merged.push_back(t);
  }
  mxArray* a = mxCreateSparse(m, n, merged.size(), mxREAL);
  mwIndex* ir = mxGetIr(a);
  mwIndex* jc = mxGetJc(a);
  double* pr = mxGetPr(a);
  for (size_t k = 0; k < merged.size(); ++k) {
    ir[k] = merged[k].row;
    pr[k] = merged[k].value;
    // jc[c + 1] first counts the entries of column c, and the prefix sum below turns counts into
    // starts: entries in rows 0 and 2 of column 1 of a 3 x 2 matrix give jc = [0, 0, 2].
    jc[merged[k].col + 1]++;
  }
  for (size_t c = 0; c < n; ++c) jc[c + 1] += jc[c];
  return a;
}

mxArray* make_struct(size_t n, const std::vector<std::string>& fields) {
  std::vector<const char*> names;
  // The names point into fields, which outlives the mxCreateStructMatrix call that copies them.
  for (const std::string& f : fields) names.push_back(f.c_str());
  return mxCreateStructMatrix(1, n, (int)names.size(), names.data());
}

void set_field(mxArray* s, size_t element, const char* field, mxArray* value) { mxSetField(s, element, field, value); }

std::vector<double> doubles_of(const mxArray* a) {
  if (mxIsSparse(a)) {
    // Stored values are counted by jc[n], not by nzmax, so spare storage is not copied.
    size_t nnz = mxGetJc(a)[mxGetN(a)];
    return std::vector<double>(mxGetPr(a), mxGetPr(a) + nnz);
  }
  size_t n = mxGetNumberOfElements(a);
  const double* p = mxGetPr(a);
  return n ? std::vector<double>(p, p + n) : std::vector<double>();
}

}  // namespace mexhost
