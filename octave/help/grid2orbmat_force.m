% GRID2ORBMAT_FORCE  Add per-atom force and stress sums of potentials and density matrices, in place.
%   grid2orbmat_force(per_atom_outputs, density_matrices, species_table, potentials,
%                     grid_info, component_flags, block_atom_lists, block_edge, atom_table,
%                     pair_map, atom_filter)
%
%   For every spin channel s and grid block, every orbital i that reaches the block is
%   weighted by the derivative of the block's density by its value,
%     G_i(p) = sum over k <= i of D_s(k, i) phi_k(p) + sum over j >= i of D_s(i, j) phi_j(p),
%   in the block's orbital order (the diagonal element counts twice), with D_s(i, j) element
%   (basis index of i, basis index of j) of the matrix pair_map(dispindex of i, dispindex of
%   j) of density container s. It then gets
%     force,  cell t = a:           sum over p of v_s(p) G_i(p) d_a phi_i(p)
%     stress, cell t = 3 + 3b + a:  sum over p of v_s(p) G_i(p) x_b(p) d_a phi_i(p)
%   over the block's points p inside its cut-off (terms of G only where both cut-offs contain
%   p), with a the gradient component and b the component of the offset x(p) = p - (position
%   of i's atom image), 0, 1, 2 for x, y, z. The sums of all orbitals of one physical atom,
%   over all its images, are added into element atomindex of the spin's vectors. No volume
%   element or sign is applied: with rho from orbmat2grid of the same matrices, the force on
%   atom n from the energy sum_p v(p) rho(p) dV is dV times the force sums of n.
%
%   per_atom_outputs cell {ns}, cell s a cell of 12 per-atom vectors (or 3 when only forces
%                    are requested): cell {s}{t+1} holds cell t above; element n belongs to
%                    the atom with atomindex n. All dense columns or all sparse columns
%                    (decided by the first requested cell of spin 1); a sparse vector keeps
%                    its pattern and drops the sums of atoms it does not store. Only the
%                    cells of the requested parts are read. Results are added in place.
%   density_matrices cell {ns} of pair-matrix containers: container s is a cell of square
%                    double matrices (all dense or all sparse), matrix m at cell m; read only.
%                    Elements a sparse matrix does not store read as 0.
%   species_table    struct array per species: normalizedRnl{i}, normalizedDRnl{i} (R'(r)/r),
%                    ell (int32), rcut, dr of every radial function i.
%   potentials       cell {ns} of grid functions (N1*N2*N3 doubles, axis 1 fastest); ns is
%                    the number of its elements.
%   grid_info        struct: position, gridBasisVector1..3, numberOfGrids1..3.
%   component_flags  int32 [force, stress]; a nonzero entry requests its part (cells 1..3,
%                    cells 4..12). Nothing requested, or both nonzero with a 32-bit sum of 0
%                    (such as [1 -1]): the call returns at once.
%   block_atom_lists cell with one int32 list of atom-table entries per grid block of
%                    block_edge^3 points (block b1 + B1 (b2 + B2 b3), B_k = ceil(N_k / E));
%                    an empty list skips the block; ascending when a filter is given.
%   block_edge       int32 block edge E.
%   atom_table       struct array: position, neutralatomindex, dispindex, atomindex,
%                    basisindex (int32, 1-based).
%   pair_map         int32 matrix over pairs of displacement indices: the matrix number, 0 or
%                    below for none (that pair reads as 0); every diagonal entry that occurs
%                    must name a matrix.
%   atom_filter      ascending int32 atom-table entries, or []: only blocks whose list meets
%                    the filter are processed.
%
%   Example (forces from a density and a potential, one spin, three atoms):
%     out = {{zeros(3, 1), zeros(3, 1), zeros(3, 1)}};
%     grid2orbmat_force(out, {{D_upper}}, species, {v}, grid_info, int32([1 0]), ...
%                       block_lists, int32(4), atoms, int32(1), []);
%     F = dV * [out{1}{1:3}];   % row n: the force on atom n
%
%   Exactly 11 inputs, no outputs; any other count reports
%   "The number of input parameters is not correct !!!".
%
%   See also GRID2ORBVEC_FORCE, ORBMAT2GRID, GRID2ORBMAT.
