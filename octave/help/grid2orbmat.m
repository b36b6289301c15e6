% GRID2ORBMAT  Add orbital-pair matrix elements of grid potentials into pair matrices, in place.
%   grid2orbmat(matrix_outputs, species_table, potentials, grid_info, component_flags,
%               block_atom_lists, block_edge, atom_table, pair_map, atom_filter)
%
%   For every spin channel s, requested component t and grid block, every pair of orbitals i, j
%   that reach the block, with i the one that comes earlier in the block's orbital order, gets
%     P(i, j) = sum over the block's points p inside both cut-offs of V_s(p) f_t(i, p) g_t(j, p)
%   added into the matrix pair_map(dispindex of i, dispindex of j) of component cell (s, t), at
%   row basis index of i and column basis index of j. The mirrored element is not written. No
%   volume element is applied: pass V .* dV for integrals.
%
%   matrix_outputs   cell {ns}, cell s a 1 x 7 cell of components; component cell {s}{t+1} of
%                    every requested t is a cell of square double matrices (all dense or all
%                    sparse), matrix m at cell m; results are added in place. A sparse matrix
%                    keeps its pattern: contributions to elements it does not store are lost.
%   species_table    struct array per species: normalizedRnl{i}, normalizedDRnl{i} (R'(r)/r),
%                    ell (int32), rcut, dr of every radial function i.
%   potentials       cell {ns} of grid functions (N1*N2*N3 doubles, axis 1 fastest); ns is
%                    the number of its elements.
%   grid_info        struct: position, gridBasisVector1..3, numberOfGrids1..3.
%   component_flags  int32, 7 entries; entry t+1 > 0 requests component t:
%                      t = 0  phi_i phi_j
%                      t = 1, 2, 3  d/dx, d/dy, d/dz of phi_i, times phi_j
%                      t = 4, 5, 6  phi_i times d/dx, d/dy, d/dz of phi_j
%                    Nothing requested: the call returns at once.
%   block_atom_lists cell with one ascending int32 list of atom-table entries per grid block
%                    of block_edge^3 points (block b1 + B1 (b2 + B2 b3), B_k = ceil(N_k / E));
%                    an empty list skips the block.
%   block_edge       int32 block edge E.
%   atom_table       struct array: position, neutralatomindex, dispindex, atomindex,
%                    basisindex (int32, 1-based).
%   pair_map         int32 matrix over pairs of displacement indices: the matrix number, 0 or
%                    below for none (that pair adds nothing); every diagonal entry that occurs
%                    must name a matrix.
%   atom_filter      ascending int32 atom-table entries, or []: only blocks whose list meets
%                    the filter are processed.
%
%   Example (overlap matrix on the grid):
%     M = {{{zeros(n)}}};
%     grid2orbmat(M, species, {dV * ones(npoints, 1)}, grid_info, int32([1 0 0 0 0 0 0]), ...
%                 block_lists, int32(8), atoms, int32(1), []);
%     S = M{1}{1}{1};   % upper triangle of the overlap matrix
%
%   Exactly 10 inputs, no outputs; any other count reports
%   "The number of input parameters is not correct !!!".
%
%   See also ORBMAT2GRID, POTVEC2ORBMAT, GRID2ORBVEC, GRID2ORBMAT_FORCE.
