/* Stands in for the version object that MATLAB's mex compiles into every MEX file it links: it
 * defines the export mexfilerequiredapiversion, so a plug-in linked with it must not define its
 * own.  The values are markers of this object, not MATLAB's. */
#include <stdint.h>

__attribute__((visibility("default"))) void mexfilerequiredapiversion(uint32_t* built_by, uint32_t* target) {
  *built_by = 0xFEEDu;
  *target = 0xBEEFu;
}
