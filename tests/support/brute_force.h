// Brute-force reference for the transfer plug-ins: every orbital image evaluated at every grid
// point directly, without blocks, batches or the transfer library, with its own closed-form
// solid harmonics (orders 0..3), its own linear interpolation of the radial tables and the
// cut-off rule r <= rcut. An oracle, not fast code.
//
// Which orbitals reach a point: point p (in block b) gets the orbitals of the atom-table entries
// listed in the block list of b, and only when b is processed (its list is not empty and, with
// a filter, shares an entry with it). Block lists must be ascending and free of repeats; then
// the order of the images below (atom-table entry, radial function, m) is the batch order of
// every block.
//
// Pair results use the plug-ins' convention: for images I before J in that order (or I = J) at
// a point, the pair term goes into the matrix numbered pair_map(disp(I), disp(J)) at row
// basis(I), column basis(J); a pair whose map entry is 0 or below is dropped (reads as 0).
// Every unordered pair of images is counted once, the diagonal (I, I) once.
#ifndef TESTS_SUPPORT_BRUTE_FORCE_H
#define TESTS_SUPPORT_BRUTE_FORCE_H

#include <array>
#include <cstdint>
#include <vector>

#include "fixture.h"

namespace brute_force {

// Factor kinds: the orbital value or one Cartesian derivative.
enum factor { value = 0, d_x = 1, d_y = 2, d_z = 3 };

// Real solid harmonics of order l (0..3), m = -l..l; K = 4 doubles per entry: value, d/dx,
// d/dy, d/dz. Order 2: sqrt3 xy, sqrt3 yz, (3z^2 - r^2)/2, sqrt3 xz, sqrt3/2 (x^2 - y^2).
// Order 3: sqrt(5/8) y(3x^2 - y^2), sqrt15 xyz, sqrt(3/8) y(5z^2 - r^2), z(5z^2 - 3r^2)/2,
// sqrt(3/8) x(5z^2 - r^2), sqrt15/2 z(x^2 - y^2), sqrt(5/8) x(x^2 - 3y^2).
std::vector<std::array<double, 4>> harmonics(int l, double x, double y, double z);

// Linear interpolation of a radial table at distance r (spacing dr).
double interpolate(const std::vector<double>& table, double dr, double r);

// One orbital image: (atom-table entry, radial function, m) with its indices and its values on
// the whole grid (linear grid index g).
struct orbital_image {
  int entry = 0;    // 0-based atom-table entry
  int radial = 0;   // radial function of the species
  int l = 0, m = 0;
  int basis = 0;    // 0-based global orbital (or auxiliary) index
  int disp = 0;     // dispindex - 1
  int atom = 0;     // atomindex - 1
  std::vector<char> on;             // 1 where the point gets this orbital (listed, r <= rcut)
  std::array<std::vector<double>, 4> f;       // value, d/dx, d/dy, d/dz; 0 where off
  std::array<std::vector<double>, 3> offset;  // point minus atom position, at every point
};

struct image_set {
  std::vector<orbital_image> images;  // in batch order
  int n_points = 0;
};

// Whether block b is processed: its list is not empty and meets the filter (empty: no filter).
bool block_is_processed(const fixture::system& s, int b, const std::vector<int32_t>& filter);
// Per grid point: 1 where its block is processed (the points orbvec2grid/orbmat2grid write).
std::vector<char> processed_points(const fixture::system& s, const std::vector<int32_t>& filter);

// Every orbital image of the atom table (auxiliary: the auxiliary species and
// potentialbasisindex), evaluated at every grid point under the block-list rule above.
image_set evaluate_images(const fixture::system& s, bool auxiliary = false,
                          const std::vector<int32_t>& filter = {});

// grid2orbvec: out[d][b] = sum over images with disp d, basis b and points p where on of
// grid[p] * f_kind(p); n_disp x n_basis.
std::vector<std::vector<double>> grid_to_vectors(const image_set& set, const std::vector<double>& grid,
                                                 factor kind, int n_disp, int n_basis);

// orbvec2grid: G(p) = sum over images on at p of coeffs[disp][basis] * f_kind(p) (0 at points
// that no image reaches; whether a point is written at all: processed_points).
std::vector<double> vectors_to_grid(const image_set& set, const std::vector<std::vector<double>>& coeffs,
                                    factor kind);

// grid2orbmat: matrix k (numbered k + 1), element (u, v) at u + n_basis v, receives for every
// point p and images I <= J on at p with pair_map(disp I, disp J) = k + 1, basis(I) = u,
// basis(J) = v: grid[p] * f_first(I, p) * f_second(J, p). n_matrices = map.largest().
std::vector<std::vector<double>> grid_to_pairs(const image_set& set, const std::vector<double>& grid,
                                               factor first, factor second, const fixture::pair_map& map,
                                               int n_basis);

// The pair element D(I, J) of images I <= J: element (basis I, basis J) of the matrix numbered
// pair_map(disp I, disp J), 0 when that entry is 0 or below.
double pair_element(const std::vector<std::vector<double>>& mats, const fixture::pair_map& map, int n_basis,
                    const orbital_image& I, const orbital_image& J);

// orbmat2grid: G(p) = sum over images I <= J on at p of D(I, J) * f_first(I, p) * f_second(J, p).
std::vector<double> pairs_to_grid(const image_set& set, const std::vector<std::vector<double>>& mats,
                                  const fixture::pair_map& map, int n_basis, factor first, factor second);

// grid2orbvec_force: out[t][n] for t = 0..11 and physical atom n: t = a (0..2) sums
// grid[p] * d_a f(p), t = 3 + 3b + a sums grid[p] * offset_b(p) * d_a f(p), over the images of
// atom n and their points.
std::vector<std::vector<double>> force_sums(const image_set& set, const std::vector<double>& grid, int n_atoms);

// grid2orbmat_force: as force_sums with every term also weighted by
// G'_I(p) = sum_{K <= I, on} D(K, I) f(K, p) + sum_{J >= I, on} D(I, J) f(J, p) (the diagonal twice).
std::vector<std::vector<double>> density_force_sums(const image_set& set, const std::vector<double>& grid,
                                                    const std::vector<std::vector<double>>& mats,
                                                    const fixture::pair_map& map, int n_basis, int n_atoms);

}  // namespace brute_force

#endif
