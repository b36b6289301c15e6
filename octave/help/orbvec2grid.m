% ORBVEC2GRID  Write grid functions built from orbital coefficient vectors into grid arrays, in place.
%   orbvec2grid(orbital_coefficients, species_table, grid_outputs, grid_info, component_flags,
%               block_atom_lists, block_edge, atom_table, atom_filter)
%
%   For every spin channel s, requested component t and grid block, every point p of the
%   block is set to
%     sum over the orbitals i that reach the block and hold p inside their cut-off of
%     c_s(i) q_t(i, p)
%   with c_s(i) the element (basis index of i) of the vector (dispindex of i) of coefficient
%   container s; q_0 is the orbital's value, q_1, q_2, q_3 its d/dx, d/dy, d/dz. The values are
%   assigned, not added: a point of a processed block that no orbital reaches becomes 0, and
%   the points of skipped blocks keep their values.
%
%   orbital_coefficients  cell {ns} of coefficient containers; container s is a cell of
%                    vectors, one per displacement index (all dense columns or all sparse
%                    columns; an element a sparse vector does not store counts as 0); ns is
%                    the number of its elements.
%   species_table    struct array per species: normalizedRnl{i}, normalizedDRnl{i} (R'(r)/r),
%                    ell (int32), rcut, dr of every radial function i.
%   grid_outputs     cell {ns}, cell s a 1 x 4 cell of components; component cell {s}{t+1} of
%                    every requested t is a grid function (N1*N2*N3 doubles, axis 1 fastest)
%                    written in place. Cells of components not requested are not touched.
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
%   Example (an orbital on the grid, with its gradient):
%     c = zeros(nbasis, 1); c(b) = 1;
%     g = {{zeros(npoints, 1), zeros(npoints, 1), zeros(npoints, 1), zeros(npoints, 1)}};
%     orbvec2grid({{c}}, species, g, grid_info, int32([1 1 1 1]), block_lists, int32(4), ...
%                 atoms, []);
%     phi = g{1}{1};  dphi_dx = g{1}{2};
%
%   Exactly 9 inputs, no outputs; any other count reports
%   "The number of input parameters is not correct !!!".
%
%   See also GRID2ORBVEC, ORBMAT2GRID.
