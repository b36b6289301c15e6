// The test host's array model: real double, int32, char, cell, struct and sparse double arrays,
// with the mx/mex operations the plug-ins call.  mexErrMsgTxt ends the call by throwing
// mexhost::call_error, which the loader catches; mxMalloc/mxFree are tracked so that a test can
// prove every buffer was released.  Accesses that would be undefined behaviour in a real host
// (a cell index past the end, a field of a non-struct, freeing an unknown block, ...) are recorded
// as violations, which tests assert to be empty.
#include "mexhost.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// One array of the model. Only the vectors that belong to its class are filled, and the class
// decides which accessor hands out which vector; a sparse array is double class with sparse set
// and its values in real.
struct mxArray_tag {
  mxClassID cls = mxUNKNOWN_CLASS;
  bool sparse = false;
  std::vector<mwSize> dims;                 // at least two
  std::vector<double> real;                 // double data (dense) or sparse values (nzmax)
  std::vector<int32_t> i32;                 // int32 data
  std::vector<char> chars;                  // char data, NUL-terminated
  std::vector<mxArray*> elements;           // cell elements, or struct fields (element-major)
  std::vector<std::string> field_names;     // struct only
  std::vector<mwIndex> ir, jc;              // sparse only
};

namespace {

// State shared by the allocation functions and the mexhost tracking queries: live maps each
// outstanding mxMalloc pointer to its requested size, log keeps every requested size in order, and
// obtained and released count calls.
struct tracker {
  std::unordered_map<void*, size_t> live;
  std::vector<size_t> log;
  size_t obtained = 0;
  size_t released = 0;
  size_t fail_at = 0;  // the mxMalloc (1-based, since the last reset) that fails; 0 = none
  std::vector<std::string> violations;
};

// The function-local static is built on first use, by whichever operation reaches it first.
tracker& track() {
  static tracker t;
  return t;
}

// Violations are only recorded. The operation then returns a neutral value (nullptr, 0, -1 or
// false) so the plug-in keeps running, and the test inspects the list afterwards.
void violation(const std::string& what) { track().violations.push_back(what); }

// Product of all dimensions, so a zero in any dimension gives zero elements.
size_t element_count(const mxArray* a) {
  size_t n = 1;
  for (mwSize d : a->dims) n *= d;
  return n;
}

// Every array starts two-dimensional, m x n, with empty data; each creator fills the vector of its
// class. The caller owns it until mxDestroyArray.
mxArray* new_array(mxClassID cls, mwSize m, mwSize n) {
  mxArray* a = new mxArray_tag;
  a->cls = cls;
  a->dims = {m, n};
  return a;
}

// Null guard shared by the queries: records "<op> on a null array" and lets the caller return its
// fallback value.
bool valid(const mxArray* a, const char* op) {
  if (a == nullptr) {
    violation(std::string(op) + " on a null array");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// The throw unwinds through the plug-in's frames back to call in the loader, which catches
// call_error; a null text becomes an empty message.
void mexErrMsgTxt(const char* text) { throw mexhost::call_error{text ? text : ""}; }

// The id is ignored. The message is formatted into a fixed 4096-byte buffer, and vsnprintf
// truncates anything longer.
void mexErrMsgIdAndTxt(const char* /*id*/, const char* fmt, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  throw mexhost::call_error{buffer};
}

void* mxMalloc(size_t bytes) {
  tracker& t = track();
  // Comparing with obtained + 1 makes fail_at = n hit the n-th call: after a reset with fail_at =
  // 2, the first call sees 0 + 1 and succeeds, the second sees 1 + 1 and throws. Clearing fail_at
  // first makes it fire once, and the failed call is neither counted nor logged.
  if (t.fail_at != 0 && t.obtained + 1 == t.fail_at) {
    t.fail_at = 0;
    throw mexhost::call_error{"Out of memory"};
  }
  // A zero-byte request still gets a distinct one-byte block, so it can be tracked and freed like
  // any other; live and log record the requested 0.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw mexhost::call_error{"Out of memory"};
  t.live[p] = bytes;
  t.log.push_back(bytes);
  ++t.obtained;
  return p;
}

// Allocating through mxMalloc keeps the block tracked and lets fail_allocation count it.
void* mxCalloc(size_t count, size_t size) {
  void* p = mxMalloc(count * size);
  std::memset(p, 0, count * size);
  return p;
}

// Freeing nullptr does nothing. Only pointers in live are released; any other pointer, including a
// second free of the same block, is recorded and left alone.
void mxFree(void* block) {
  if (!block) return;
  tracker& t = track();
  auto it = t.live.find(block);
  if (it == t.live.end()) {
    violation("mxFree of a block that mxMalloc did not hand out");
    return;
  }
  t.live.erase(it);
  ++t.released;
  std::free(block);
}

size_t mxGetNumberOfElements(const mxArray* a) { return valid(a, "mxGetNumberOfElements") ? element_count(a) : 0; }
// dims always has at least two entries, so dims[0] exists.
size_t mxGetM(const mxArray* a) { return valid(a, "mxGetM") ? a->dims[0] : 0; }
// N is the product of every dimension after the first, so a 2 x 3 x 4 array reports N = 12 and M *
// N equals the element count.
size_t mxGetN(const mxArray* a) {
  if (!valid(a, "mxGetN")) return 0;
  size_t n = 1;
  for (size_t k = 1; k < a->dims.size(); ++k) n *= a->dims[k];
  return n;
}
mwSize mxGetNumberOfDimensions(const mxArray* a) { return valid(a, "mxGetNumberOfDimensions") ? a->dims.size() : 0; }
const mwSize* mxGetDimensions(const mxArray* a) { return valid(a, "mxGetDimensions") ? a->dims.data() : nullptr; }

double* mxGetPr(const mxArray* a) {
  if (!valid(a, "mxGetPr")) return nullptr;
  // An empty double array yields nullptr rather than a pointer into an empty vector.
  if (a->cls == mxDOUBLE_CLASS) return a->real.empty() ? nullptr : const_cast<double*>(a->real.data());
  // A real host hands out the raw data of any numeric array; reading int32 data as doubles is
  // the caller's mistake, which the sanitizers then see.
  if (a->cls == mxINT32_CLASS) return a->i32.empty() ? nullptr : reinterpret_cast<double*>(const_cast<int32_t*>(a->i32.data()));
  violation("mxGetPr on an array that holds no numeric data");
  return nullptr;
}

void* mxGetData(const mxArray* a) {
  if (!valid(a, "mxGetData")) return nullptr;
  if (a->cls == mxINT32_CLASS) return a->i32.empty() ? nullptr : const_cast<int32_t*>(a->i32.data());
  if (a->cls == mxDOUBLE_CLASS) return a->real.empty() ? nullptr : const_cast<double*>(a->real.data());
  // Arrays made by mxCreateString always hold at least the terminating NUL, so this pointer is not
  // null even for an empty string.
  if (a->cls == mxCHAR_CLASS) return const_cast<char*>(a->chars.data());
  violation("mxGetData on an array that holds no numeric data");
  return nullptr;
}

// Reads the first element; an empty numeric array gives 0.0 and records no violation.
double mxGetScalar(const mxArray* a) {
  if (!valid(a, "mxGetScalar")) return 0.0;
  if (a->cls == mxDOUBLE_CLASS) return a->real.empty() ? 0.0 : a->real[0];
  if (a->cls == mxINT32_CLASS) return a->i32.empty() ? 0.0 : (double)a->i32[0];
  violation("mxGetScalar on a non-numeric array");
  return 0.0;
}

// A null array counts as empty, after the violation is recorded.
bool mxIsEmpty(const mxArray* a) { return valid(a, "mxIsEmpty") ? element_count(a) == 0 : true; }
bool mxIsSparse(const mxArray* a) { return valid(a, "mxIsSparse") && a->sparse; }
bool mxIsDouble(const mxArray* a) { return valid(a, "mxIsDouble") && a->cls == mxDOUBLE_CLASS; }
bool mxIsInt32(const mxArray* a) { return valid(a, "mxIsInt32") && a->cls == mxINT32_CLASS; }
bool mxIsCell(const mxArray* a) { return valid(a, "mxIsCell") && a->cls == mxCELL_CLASS; }
bool mxIsStruct(const mxArray* a) { return valid(a, "mxIsStruct") && a->cls == mxSTRUCT_CLASS; }
bool mxIsChar(const mxArray* a) { return valid(a, "mxIsChar") && a->cls == mxCHAR_CLASS; }
// The model holds only real data.
bool mxIsComplex(const mxArray* /*a*/) { return false; }
bool mxIsNumeric(const mxArray* a) { return valid(a, "mxIsNumeric") && (a->cls == mxDOUBLE_CLASS || a->cls == mxINT32_CLASS); }
mxClassID mxGetClassID(const mxArray* a) { return valid(a, "mxGetClassID") ? a->cls : mxUNKNOWN_CLASS; }
// Goes through mxGetClassID, so a null array yields "unknown" after the violation is recorded.
const char* mxGetClassName(const mxArray* a) {
  switch (mxGetClassID(a)) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxDOUBLE_CLASS: return "double";
    case mxINT32_CLASS: return "int32";
    case mxCHAR_CLASS: return "char";
    default: return "unknown";
  }
}

// A cell that was never assigned holds nullptr and is returned as such. A wrong class or an index
// past the end is recorded rather than thrown.
mxArray* mxGetCell(const mxArray* a, mwIndex i) {
  if (!valid(a, "mxGetCell")) return nullptr;
  if (a->cls != mxCELL_CLASS) {
    violation("mxGetCell on a " + std::string(mxGetClassName(a)) + " array");
    return nullptr;
  }
  if (i >= a->elements.size()) {
    violation("mxGetCell index " + std::to_string(i) + " past " + std::to_string(a->elements.size()) + " cells");
    return nullptr;
  }
  return a->elements[i];
}

// A non-struct array reports 0 fields without recording a violation.
int mxGetNumberOfFields(const mxArray* a) {
  if (!valid(a, "mxGetNumberOfFields")) return 0;
  return a->cls == mxSTRUCT_CLASS ? (int)a->field_names.size() : 0;
}

// Returns nullptr silently for a null array, a non-struct or a field number out of range.
const char* mxGetFieldNameByNumber(const mxArray* a, int field) {
  if (!valid(a, "mxGetFieldNameByNumber") || a->cls != mxSTRUCT_CLASS || field < 0 ||
      field >= (int)a->field_names.size())
    return nullptr;
  return a->field_names[field].c_str();
}

// Linear search with exact, case-sensitive comparison; -1 for a non-struct or an unknown name.
int mxGetFieldNumber(const mxArray* a, const char* name) {
  if (!valid(a, "mxGetFieldNumber") || a->cls != mxSTRUCT_CLASS) return -1;
  for (size_t k = 0; k < a->field_names.size(); ++k)
    if (a->field_names[k] == name) return (int)k;
  return -1;
}

mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex i, int field) {
  if (!valid(a, "mxGetFieldByNumber")) return nullptr;
  if (a->cls != mxSTRUCT_CLASS) {
    violation("mxGetFieldByNumber on a " + std::string(mxGetClassName(a)) + " array");
    return nullptr;
  }
  size_t nf = a->field_names.size();
  if (i >= element_count(a) || field < 0 || (size_t)field >= nf) {
    violation("mxGetFieldByNumber out of range");
    return nullptr;
  }
  // Element-major layout puts field f of element i at i * nf + f: with 3 fields, field 1 of
  // element 2 sits at slot 7.
  return a->elements[i * nf + field];
}

// An unknown field name yields nullptr with no violation; only a wrong class or element index is
// recorded.
mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name) {
  if (!valid(a, "mxGetField")) return nullptr;
  if (a->cls != mxSTRUCT_CLASS) {
    violation("mxGetField on a " + std::string(mxGetClassName(a)) + " array");
    return nullptr;
  }
  if (i >= element_count(a)) {
    violation("mxGetField element " + std::to_string(i) + " past the structure array");
    return nullptr;
  }
  int f = mxGetFieldNumber(a, name);
  return f < 0 ? nullptr : a->elements[i * a->field_names.size() + f];
}

// Only sparse arrays carry row indices; any other case records a violation and returns nullptr.
mwIndex* mxGetIr(const mxArray* a) {
  if (!valid(a, "mxGetIr") || !a->sparse) {
    violation("mxGetIr on a full array");
    return nullptr;
  }
  return const_cast<mwIndex*>(a->ir.data());
}

mwIndex* mxGetJc(const mxArray* a) {
  if (!valid(a, "mxGetJc") || !a->sparse) {
    violation("mxGetJc on a full array");
    return nullptr;
  }
  return const_cast<mwIndex*>(a->jc.data());
}

// nzmax is the length of the value storage set by mxCreateSparse; dense arrays report 0.
mwSize mxGetNzmax(const mxArray* a) { return valid(a, "mxGetNzmax") && a->sparse ? a->real.size() : 0; }

// Complexity is ignored; every value starts at 0.0.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity /*c*/) {
  mxArray* a = new_array(mxDOUBLE_CLASS, m, n);
  a->real.assign(m * n, 0.0);
  return a;
}

mxArray* mxCreateDoubleScalar(double v) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
  a->real[0] = v;
  return a;
}

// Any class other than double becomes an int32 array and a violation is recorded, so the caller
// still receives a usable array.
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c) {
  if (cls == mxDOUBLE_CLASS) return mxCreateDoubleMatrix(m, n, c);
  mxArray* a = new_array(mxINT32_CLASS, m, n);
  if (cls != mxINT32_CLASS) violation("mxCreateNumericMatrix: only double and int32 are modelled");
  a->i32.assign(m * n, 0);
  return a;
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
  mxArray* a = new_array(mxCELL_CLASS, m, n);
  a->elements.assign(m * n, nullptr);
  return a;
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names) {
  mxArray* a = new_array(mxSTRUCT_CLASS, m, n);
  for (int k = 0; k < nfields; ++k) a->field_names.emplace_back(names[k]);
  a->elements.assign(m * n * (size_t)nfields, nullptr);
  return a;
}

mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity /*c*/) {
  mxArray* a = new_array(mxDOUBLE_CLASS, m, n);
  a->sparse = true;
  // Raising nzmax 0 to 1 gives real and ir storage; jc of n + 1 zeros means no stored entries.
  if (nzmax == 0) nzmax = 1;
  a->real.assign(nzmax, 0.0);
  a->ir.assign(nzmax, 0);
  a->jc.assign(n + 1, 0);
  return a;
}

mxArray* mxCreateString(const char* s) {
  size_t len = std::strlen(s);
  // An empty string gives a 0 x 0 char array, otherwise 1 x len; chars also keeps the NUL.
  mxArray* a = new_array(mxCHAR_CLASS, len ? 1 : 0, len);
  a->chars.assign(s, s + len + 1);
  return a;
}

// The cell owns what it holds, so the previous element is destroyed. On a violation the value is
// not stored and stays with the caller.
void mxSetCell(mxArray* a, mwIndex i, mxArray* value) {
  if (!valid(a, "mxSetCell") || a->cls != mxCELL_CLASS || i >= a->elements.size()) {
    violation("mxSetCell out of range");
    return;
  }
  mxDestroyArray(a->elements[i]);
  a->elements[i] = value;
}

// A name that already exists returns its index unchanged. Otherwise the storage is rebuilt one
// slot wider per element: with 2 elements and 2 fields, field f of element e moves from e * 2 + f
// to e * 3 + f. The new slots are nullptr, and the new field's index nf is returned.
int mxAddField(mxArray* a, const char* name) {
  if (!valid(a, "mxAddField") || a->cls != mxSTRUCT_CLASS) return -1;
  int existing = mxGetFieldNumber(a, name);
  if (existing >= 0) return existing;
  size_t n = element_count(a), nf = a->field_names.size();
  std::vector<mxArray*> grown(n * (nf + 1), nullptr);
  for (size_t e = 0; e < n; ++e)
    for (size_t f = 0; f < nf; ++f) grown[e * (nf + 1) + f] = a->elements[e * nf + f];
  a->elements.swap(grown);
  a->field_names.emplace_back(name);
  return (int)nf;
}

void mxSetField(mxArray* a, mwIndex i, const char* name, mxArray* value) {
  if (!valid(a, "mxSetField") || a->cls != mxSTRUCT_CLASS || i >= element_count(a)) {
    violation("mxSetField out of range");
    return;
  }
  // The slot is computed after mxAddField because adding a field changes the stride; the value it
  // replaces is destroyed.
  int f = mxAddField(a, name);
  mxArray*& slot = a->elements[i * a->field_names.size() + f];
  mxDestroyArray(slot);
  slot = value;
}

// The copy constructor copies every vector, then each element pointer is replaced by its own deep
// copy, so no sub-array is shared; null elements stay null.
mxArray* mxDuplicateArray(const mxArray* a) {
  if (!a) return nullptr;
  mxArray* c = new mxArray_tag(*a);
  for (mxArray*& e : c->elements) e = mxDuplicateArray(e);
  return c;
}

// An array owns its cell or field elements and destroys them recursively.
void mxDestroyArray(mxArray* a) {
  if (!a) return;
  for (mxArray* e : a->elements) mxDestroyArray(e);
  delete a;
}

}  // extern "C"

namespace mexhost {

// Leaves live and fail_at alone: blocks from earlier calls stay live, which is why call measures a
// difference, and a failure armed before the reset survives it.
void reset_tracking() {
  tracker& t = track();
  t.log.clear();
  t.obtained = t.released = 0;
  t.violations.clear();
}

size_t live_block_count() { return track().live.size(); }
size_t obtained_count() { return track().obtained; }
const std::vector<size_t>& allocation_log() { return track().log; }
const std::vector<std::string>& violations() { return track().violations; }

void fail_allocation(size_t n) { track().fail_at = n; }

// Frees every live block directly with std::free and counts it as released; log and obtained are
// untouched.
void release_live_blocks() {
  tracker& t = track();
  for (auto& kv : t.live) std::free(kv.first);
  t.released += t.live.size();
  t.live.clear();
}

// Metadata, int32, char and sparse index vectors are compared by equality and doubles by memcmp,
// so identical NaN bits match while 0.0 and -0.0 differ. Elements are compared recursively, and
// two null elements match.
bool arrays_identical(const mxArray* a, const mxArray* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->cls != b->cls || a->sparse != b->sparse || a->dims != b->dims || a->ir != b->ir ||
      a->jc != b->jc || a->i32 != b->i32 || a->chars != b->chars || a->field_names != b->field_names ||
      a->real.size() != b->real.size() || a->elements.size() != b->elements.size())
    return false;
  if (!a->real.empty() && std::memcmp(a->real.data(), b->real.data(), a->real.size() * sizeof(double)) != 0)
    return false;
  for (size_t k = 0; k < a->elements.size(); ++k)
    if (!arrays_identical(a->elements[k], b->elements[k])) return false;
  return true;
}

}  // namespace mexhost
