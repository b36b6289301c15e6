// Declarations of the MEX and matrix operations offered by our own array model (the test host).
//
// The plug-ins are built as shared libraries whose mx/mex symbols stay undefined; the process that
// loads them (the test host, Octave or MATLAB) provides the definitions.  This header is the test
// host's own description of those operations, written for this project: the plug-in sources see it
// through mex_seam.h when they are built for the test host.
#ifndef MEXAPI_ARRAY_MODEL_API_H
#define MEXAPI_ARRAY_MODEL_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef uint64_t mwIndex;  // sparse row indices and column starts: unsigned 64-bit

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxDOUBLE_CLASS,
  mxINT32_CLASS,
  mxCHAR_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* MEX interface */
void mexErrMsgTxt(const char* text);
void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...);

/* allocation */
void* mxMalloc(size_t bytes);
void* mxCalloc(size_t count, size_t size);
void mxFree(void* block);

/* queries */
size_t mxGetNumberOfElements(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
const mwSize* mxGetDimensions(const mxArray* a);
double* mxGetPr(const mxArray* a);
void* mxGetData(const mxArray* a);
double mxGetScalar(const mxArray* a);
bool mxIsEmpty(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsInt32(const mxArray* a);
bool mxIsCell(const mxArray* a);
bool mxIsStruct(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
mxClassID mxGetClassID(const mxArray* a);
const char* mxGetClassName(const mxArray* a);

/* cells and structures */
mxArray* mxGetCell(const mxArray* a, mwIndex i);
mxArray* mxGetField(const mxArray* a, mwIndex i, const char* name);
mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex i, int field);
int mxGetFieldNumber(const mxArray* a, const char* name);
int mxGetNumberOfFields(const mxArray* a);
const char* mxGetFieldNameByNumber(const mxArray* a, int field);

/* sparse */
mwIndex* mxGetIr(const mxArray* a);
mwIndex* mxGetJc(const mxArray* a);
mwSize mxGetNzmax(const mxArray* a);

/* construction (used by tests and by the host itself) */
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c);
mxArray* mxCreateDoubleScalar(double v);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names);
mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c);
mxArray* mxCreateString(const char* s);
void mxSetCell(mxArray* a, mwIndex i, mxArray* value);
void mxSetField(mxArray* a, mwIndex i, const char* name, mxArray* value);
int mxAddField(mxArray* a, const char* name);
mxArray* mxDuplicateArray(const mxArray* a);
void mxDestroyArray(mxArray* a);

#ifdef __cplusplus
}
#endif

#endif
