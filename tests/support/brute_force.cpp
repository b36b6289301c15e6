// Brute-force reference of the transfer plug-ins (see brute_force.h).
#include "brute_force.h"

#include <algorithm>
#include <cmath>

namespace brute_force {

// Returns 2l + 1 entries in m order -l..l. For l = 1, m = -1 is y with gradient (0, 1, 0), m = 0
// is z and m = 1 is x. Any l above 3 returns an empty vector, so evaluate_images, which indexes it
// at m + l, needs species of order 3 or below.
std::vector<std::array<double, 4>> harmonics(int l, double x, double y, double z) {
  const double s3 = std::sqrt(3.0), s15 = std::sqrt(15.0), c58 = std::sqrt(5.0 / 8.0), c38 = std::sqrt(3.0 / 8.0);
  const double xx = x * x, yy = y * y, zz = z * z;
  switch (l) {
    case 0:
      return {{1.0, 0.0, 0.0, 0.0}};
    case 1:
      return {{y, 0.0, 1.0, 0.0}, {z, 0.0, 0.0, 1.0}, {x, 1.0, 0.0, 0.0}};
    case 2:
      return {{s3 * x * y, s3 * y, s3 * x, 0.0},
              {s3 * y * z, 0.0, s3 * z, s3 * y},
              {zz - 0.5 * (xx + yy), -x, -y, 2.0 * z},
              {s3 * x * z, s3 * z, 0.0, s3 * x},
              {0.5 * s3 * (xx - yy), s3 * x, -s3 * y, 0.0}};
    case 3:
      return {{c58 * y * (3.0 * xx - yy), c58 * 6.0 * x * y, c58 * 3.0 * (xx - yy), 0.0},
              {s15 * x * y * z, s15 * y * z, s15 * x * z, s15 * x * y},
              {c38 * y * (4.0 * zz - xx - yy), -c38 * 2.0 * x * y, c38 * (4.0 * zz - xx - 3.0 * yy), c38 * 8.0 * y * z},
              {z * zz - 1.5 * z * (xx + yy), -3.0 * x * z, -3.0 * y * z, 3.0 * zz - 1.5 * (xx + yy)},
              {c38 * x * (4.0 * zz - xx - yy), c38 * (4.0 * zz - 3.0 * xx - yy), -c38 * 2.0 * x * y, c38 * 8.0 * x * z},
              {0.5 * s15 * z * (xx - yy), s15 * x * z, -s15 * y * z, 0.5 * s15 * (xx - yy)},
              {c58 * x * (xx - 3.0 * yy), c58 * 3.0 * (xx - yy), -c58 * 6.0 * x * y, 0.0}};
    default:
      return {};
  }
}

double interpolate(const std::vector<double>& table, double dr, double r) {
  // For example, with dr = 0.1 and r = 0.25: u = 2.5, k = 2 and t = 0.5, so the result is the mean
  // of table[2] and table[3]. table[k + 1] is read, so the table must reach one entry past floor(r
  // / dr).
  double u = r / dr;
  size_t k = static_cast<size_t>(std::floor(u));
  double t = u - std::floor(u);
  return table[k] + t * (table[k + 1] - table[k]);
}

bool block_is_processed(const fixture::system& s, int b, const std::vector<int32_t>& filter) {
  const std::vector<int32_t>& list = s.block_lists[b];
  // An empty list is never processed, even with no filter. Otherwise the filter is compared
  // against the listed atom-table entry numbers.
  if (list.empty()) return false;
  if (filter.empty()) return true;
  for (int32_t a : list)
    if (std::find(filter.begin(), filter.end(), a) != filter.end()) return true;
  return false;
}

std::vector<char> processed_points(const fixture::system& s, const std::vector<int32_t>& filter) {
  std::vector<char> out(s.n_points());
  for (int g = 0; g < s.n_points(); ++g) {
    int b = fixture::block_of_point(s, g);
    // A block index at or past n_blocks counts as not processed. The comparison comes first, so
    // block_lists is never indexed with it.
    out[g] = b < s.n_blocks() && block_is_processed(s, b, filter);
  }
  return out;
}

image_set evaluate_images(const fixture::system& s, bool auxiliary, const std::vector<int32_t>& filter) {
  const std::vector<fixture::species>& table = auxiliary ? s.auxiliary_species : s.orbital_species;
  image_set set;
  set.n_points = s.n_points();
  const int np = set.n_points;

  // listed[e][g]: entry e is listed for the (processed) block of point g.
  std::vector<std::vector<char>> listed(s.atoms.size(), std::vector<char>(np, 0));
  for (int g = 0; g < np; ++g) {
    int b = fixture::block_of_point(s, g);
    if (b >= s.n_blocks() || !block_is_processed(s, b, filter)) continue;
    // Block lists hold 1-based entry numbers, hence e - 1.
    for (int32_t e : s.block_lists[b]) listed[e - 1][g] = 1;
  }

  for (size_t e = 0; e < s.atoms.size(); ++e) {
    const fixture::atom_entry& a = s.atoms[e];
    // basis starts at the entry's 1-based index minus one and increases per image. With basisindex
    // 5 and radials of order 0 then 1, the images get 4, then 5, 6 and 7.
    int basis = (auxiliary ? a.potentialbasisindex : a.basisindex) - 1;
    const std::vector<fixture::radial_function>& radials = table[a.neutralatomindex - 1].radials;
    for (size_t i = 0; i < radials.size(); ++i) {
      const fixture::radial_function& rf = radials[i];
      for (int m = -rf.ell; m <= rf.ell; ++m) {
        orbital_image im;
        im.entry = static_cast<int>(e);
        im.radial = static_cast<int>(i);
        im.l = rf.ell;
        im.m = m;
        im.basis = basis++;
        im.disp = a.dispindex - 1;
        im.atom = a.atomindex - 1;
        im.on.assign(np, 0);
        for (auto& v : im.f) v.assign(np, 0.0);
        for (auto& v : im.offset) v.assign(np, 0.0);
        // The offsets are stored at every point before the skip below. f and on stay 0 where the
        // point is unlisted or r > rcut; r equal to rcut is kept.
        for (int g = 0; g < np; ++g) {
          std::array<double, 3> p = fixture::grid_point(s.g, g);
          double x = p[0] - a.position[0], y = p[1] - a.position[1], z = p[2] - a.position[2];
          im.offset[0][g] = x;
          im.offset[1][g] = y;
          im.offset[2][g] = z;
          double r = std::sqrt(x * x + y * y + z * z);
          if (!listed[e][g] || r > rf.rcut) continue;
          im.on[g] = 1;
          double R = interpolate(rf.R, rf.dr, r);
          double D = interpolate(rf.D, rf.dr, r);
          // Applies the product rule, with x*D, y*D and z*D as the radial factor's Cartesian
          // derivatives and S[1..3] as those of the harmonic.
          std::array<double, 4> S = harmonics(rf.ell, x, y, z)[m + rf.ell];
          im.f[0][g] = R * S[0];
          im.f[1][g] = x * D * S[0] + R * S[1];
          im.f[2][g] = y * D * S[0] + R * S[2];
          im.f[3][g] = z * D * S[0] + R * S[3];
        }
        set.images.push_back(std::move(im));
      }
    }
  }
  return set;
}

std::vector<std::vector<double>> grid_to_vectors(const image_set& set, const std::vector<double>& grid,
                                                 factor kind, int n_disp, int n_basis) {
  std::vector<std::vector<double>> out(n_disp, std::vector<double>(n_basis, 0.0));
  for (const orbital_image& im : set.images)
    for (int g = 0; g < set.n_points; ++g)
      if (im.on[g]) out[im.disp][im.basis] += grid[g] * im.f[kind][g];
  return out;
}

std::vector<double> vectors_to_grid(const image_set& set, const std::vector<std::vector<double>>& coeffs,
                                    factor kind) {
  std::vector<double> out(set.n_points, 0.0);
  for (const orbital_image& im : set.images)
    for (int g = 0; g < set.n_points; ++g)
      if (im.on[g]) out[g] += coeffs[im.disp][im.basis] * im.f[kind][g];
  return out;
}

namespace {

// Images on at point g, in batch order.
std::vector<int> images_at(const image_set& set, int g) {
  std::vector<int> at;
  for (size_t k = 0; k < set.images.size(); ++k)
    if (set.images[k].on[g]) at.push_back(static_cast<int>(k));
  return at;
}

}  // namespace

std::vector<std::vector<double>> grid_to_pairs(const image_set& set, const std::vector<double>& grid,
                                               factor first, factor second, const fixture::pair_map& map,
                                               int n_basis) {
  // There are map.largest() matrices, each stored column-major, with element (u, v) at u + n_basis
  // * v.
  std::vector<std::vector<double>> out(map.largest(), std::vector<double>(n_basis * n_basis, 0.0));
  for (int g = 0; g < set.n_points; ++g) {
    std::vector<int> at = images_at(set, g);
    for (size_t jj = 0; jj < at.size(); ++jj)
      for (size_t ii = 0; ii <= jj; ++ii) {
        const orbital_image& I = set.images[at[ii]];
        const orbital_image& J = set.images[at[jj]];
        int32_t k = map.at(I.disp, J.disp);
        // Map entries of 0 or below drop the pair. k - 1 converts the 1-based matrix number to an
        // index.
        if (k <= 0) continue;
        out[k - 1][I.basis + n_basis * J.basis] += grid[g] * I.f[first][g] * J.f[second][g];
      }
  }
  return out;
}

double pair_element(const std::vector<std::vector<double>>& mats, const fixture::pair_map& map, int n_basis,
                    const orbital_image& I, const orbital_image& J) {
  int32_t k = map.at(I.disp, J.disp);
  // Like grid_to_pairs, this reads (basis I, basis J) in the matrix picked by (disp I, disp J), so
  // the two functions agree on which pairs exist.
  return k <= 0 ? 0.0 : mats[k - 1][I.basis + n_basis * J.basis];
}

std::vector<double> pairs_to_grid(const image_set& set, const std::vector<std::vector<double>>& mats,
                                  const fixture::pair_map& map, int n_basis, factor first, factor second) {
  std::vector<double> out(set.n_points, 0.0);
  for (int g = 0; g < set.n_points; ++g) {
    std::vector<int> at = images_at(set, g);
    for (size_t jj = 0; jj < at.size(); ++jj)
      for (size_t ii = 0; ii <= jj; ++ii) {
        const orbital_image& I = set.images[at[ii]];
        const orbital_image& J = set.images[at[jj]];
        // Uses the same I-before-J loop as grid_to_pairs, so each pair contributes once per point.
        out[g] += pair_element(mats, map, n_basis, I, J) * I.f[first][g] * J.f[second][g];
      }
  }
  return out;
}

namespace {

// Adds weight(p) * (force and stress terms of image im at p) into out[t][atom].
void add_force_terms(const orbital_image& im, int g, double weight, std::vector<std::vector<double>>& out) {
  for (int a = 0; a < 3; ++a) {
    out[a][im.atom] += weight * im.f[1 + a][g];
    // The stress index is 3 + 3b + a. For b = 1 and a = 2, t = 8 sums offset_y * d_z f.
    for (int b = 0; b < 3; ++b) out[3 + 3 * b + a][im.atom] += weight * im.offset[b][g] * im.f[1 + a][g];
  }
}

}  // namespace

std::vector<std::vector<double>> force_sums(const image_set& set, const std::vector<double>& grid, int n_atoms) {
  std::vector<std::vector<double>> out(12, std::vector<double>(n_atoms, 0.0));
  for (const orbital_image& im : set.images)
    for (int g = 0; g < set.n_points; ++g)
      if (im.on[g]) add_force_terms(im, g, grid[g], out);
  return out;
}

std::vector<std::vector<double>> density_force_sums(const image_set& set, const std::vector<double>& grid,
                                                    const std::vector<std::vector<double>>& mats,
                                                    const fixture::pair_map& map, int n_basis, int n_atoms) {
  std::vector<std::vector<double>> out(12, std::vector<double>(n_atoms, 0.0));
  for (int g = 0; g < set.n_points; ++g) {
    std::vector<int> at = images_at(set, g);
    for (size_t ii = 0; ii < at.size(); ++ii) {
      const orbital_image& I = set.images[at[ii]];
      double weighted = 0.0;  // G'_I(p)
      for (size_t kk = 0; kk <= ii; ++kk) {
        const orbital_image& K = set.images[at[kk]];
        weighted += pair_element(mats, map, n_basis, K, I) * K.f[0][g];
      }
      for (size_t jj = ii; jj < at.size(); ++jj) {
        const orbital_image& J = set.images[at[jj]];
        weighted += pair_element(mats, map, n_basis, I, J) * J.f[0][g];
      }
      add_force_terms(I, g, grid[g] * weighted, out);
    }
  }
  return out;
}

}  // namespace brute_force
