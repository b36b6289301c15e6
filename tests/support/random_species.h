// Random species tables for the orbital evaluation tests.
#ifndef TESTS_SUPPORT_RANDOM_SPECIES_H
#define TESTS_SUPPORT_RANDOM_SPECIES_H

#include <random>

#include "mexhost.h"

// count species of 1..5 radial functions each, orders 0..orders-1, cut-offs 0.4..3.4 and
// spacings 0.01..0.05; every radial table holds floor(rcut/dr) + 2 entries of a smooth function
// with noise in the last digits, its derivative table alike.  With a poison function each table
// is followed by 1..3 of its values, entries that lie beyond the cut-off and are never read.
mxArray* make_random_species(std::mt19937_64& rng, int count, int orders,
                             double (*poison)(std::mt19937_64&) = nullptr);

#endif
