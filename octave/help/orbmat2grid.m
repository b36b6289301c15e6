% ORBMAT2GRID  Write grid functions built from orbital-pair (density) matrices, in place.
%   orbmat2grid(density_matrices, species_table, grid_outputs, grid_info, component_flags,
%               block_atom_lists, block_edge, atom_table, pair_map, atom_filter)
%
%   For every spin channel s, requested component t and every point p of a processed block,
%     G(p) = sum over j of g_t(j, p) * sum over i <= j of D_s(i, j) f_t(i, p),
%   over the orbitals that reach the block and whose cut-offs both contain p, where i <= j in
%   the block's orbital order and D_s(i, j) is element (basis index of i, basis index of j) of
%   the matrix pair_map(dispindex of i, dispindex of j) of density container s. Every pair
%   counts once and the mirrored element is never read: for the density of a symmetric matrix
%   D pass its upper triangle with the off-diagonal elements doubled, triu(D) + triu(D, 1)
%   when the basis order follows the atom order. G is assigned to the points of the processed
%   blocks; other points keep their values.
%
%   density_matrices cell {ns} of pair-matrix containers: container s is a cell of square
%                    double matrices (all dense or all sparse), matrix m at cell m; read only.
%                    Elements a sparse matrix does not store read as 0. ns is the number of
%                    its elements.
%   species_table    struct array per species: normalizedRnl{i}, normalizedDRnl{i} (R'(r)/r),
%                    ell (int32), rcut, dr of every radial function i.
%   grid_outputs     cell {ns}, cell s a 1 x 7 cell of components; cell {s}{t+1} of every
%                    requested t is a grid function (N1*N2*N3 doubles), written in place.
%   grid_info        struct: position, gridBasisVector1..3, numberOfGrids1..3.
%   component_flags  int32, 7 entries; entry t+1 > 0 requests component t:
%                      t = 0  phi_i phi_j
%                      t = 1, 2, 3  d/dx, d/dy, d/dz of phi_i, times phi_j
%                      t = 4, 5, 6  phi_i times d/dx, d/dy, d/dz of phi_j
%                    Nothing requested: the call returns at once.
%   block_atom_lists cell with one ascending int32 list of atom-table entries per grid block
%                    of block_edge^3 points; an empty list skips the block.
%   block_edge       int32 block edge E.
%   atom_table       struct array: position, neutralatomindex, dispindex, atomindex,
%                    basisindex (int32, 1-based).
%   pair_map         int32 matrix over pairs of displacement indices: the matrix number, 0 or
%                    below for none (that pair reads as 0); every diagonal entry that occurs
%                    must name a matrix.
%   atom_filter      ascending int32 atom-table entries, or []: only blocks whose list meets
%                    the filter are processed.
%
%   Example (electron density and count):
%     rho = {{zeros(npoints, 1)}};
%     orbmat2grid({{triu(D) + triu(D, 1)}}, species, rho, grid_info, int32([1 0 0 0 0 0 0]), ...
%                 block_lists, int32(8), atoms, int32(1), []);
%     electrons = sum(rho{1}{1}) * dV;   % approaches trace(D * S)
%
%   Exactly 10 inputs, no outputs; any other count reports
%   "The number of input parameters is not correct !!!".
%
%   See also GRID2ORBMAT, ORBVEC2GRID, GRID2ORBMAT_FORCE.
