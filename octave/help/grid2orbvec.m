% GRID2ORBVEC  Add sums of grid functions against the atomic orbitals into orbital vectors, in place.
%   grid2orbvec(vector_outputs, species_table, grid_inputs, grid_info, component_flags,
%               block_atom_lists, block_edge, atom_table, atom_filter)
%
%   For every spin channel s, requested component t and grid block, every orbital i that
%   reaches the block gets
%     sum over the block's points p inside its cut-off of f_s(p) q_t(i, p)
%   added into element (basis index of i) of the vector (dispindex of i) of component cell
%   (s, t); q_0 is the orbital's value, q_1, q_2, q_3 its d/dx, d/dy, d/dz. No volume element
%   is applied: pass f .* dV for integrals.
%
%   vector_outputs   cell {ns}, cell s a 1 x 4 cell of components; component cell {s}{t+1} of
%                    every requested t is a cell of orbital vectors, one per displacement
%                    index (all dense columns or all sparse columns); results are added in
%                    place. A sparse vector keeps its pattern: sums for elements it does not
%                    store are lost. Cells of components not requested are not read.
%   species_table    struct array per species: normalizedRnl{i}, normalizedDRnl{i} (R'(r)/r),
%                    ell (int32), rcut, dr of every radial function i.
%   grid_inputs      cell {ns} of grid functions (N1*N2*N3 doubles, axis 1 fastest); ns is
%                    the number of its elements.
%   grid_info        struct: position, gridBasisVector1..3, numberOfGrids1..3.
%   component_flags  int32, 4 entries; entry t+1 > 0 requests component t:
%                      t = 0  the orbital value
%                      t = 1, 2, 3  its d/dx, d/dy, d/dz
%                    Nothing requested: the call returns at once.
%   block_atom_lists cell with one int32 list of atom-table entries per grid block of
%                    block_edge^3 points (block b1 + B1 (b2 + B2 b3), B_k = ceil(N_k / E));
%                    an empty list skips the block; ascending when a filter is given.
%   block_edge       int32 block edge E.
%   atom_table       struct array: position, neutralatomindex, dispindex, atomindex,
%                    basisindex (int32, 1-based).
%   atom_filter      ascending int32 atom-table entries, or []: only blocks whose list meets
%                    the filter are processed.
%
%   Example (integrals of the orbitals, one spin, one displacement index):
%     v = {{{zeros(nbasis, 1)}, [], [], []}};
%     grid2orbvec(v, species, {dV * ones(npoints, 1)}, grid_info, int32([1 0 0 0]), ...
%                 block_lists, int32(4), atoms, []);
%     integrals = v{1}{1}{1};
%
%   Exactly 9 inputs, no outputs; any other count reports
%   "The number of input parameters is not correct !!!".
%
%   See also ORBVEC2GRID, GRID2ORBMAT, GRID2ORBVEC_FORCE.
