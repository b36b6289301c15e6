% POTVEC2ORBMAT  Add orbital-pair matrix elements of a potential given on an auxiliary basis.
%   potvec2orbmat(COEFFICIENTS, AUX_SPECIES, MATRIX_OUTPUTS, SPECIES, GRID_INFO, FLAGS,
%                 BLOCK_LISTS, BLOCK_EDGE, ATOMS, PAIR_MAP, ATOM_FILTER)
%
%   COEFFICIENTS   1 x ns cell: per spin a cell of coefficient vectors, one per displacement
%                  index, indexed by the auxiliary basis index (all dense or all sparse columns)
%   AUX_SPECIES    species table of the auxiliary basis (normalizedRnl, normalizedDRnl, ell,
%                  rcut, dr)
%   MATRIX_OUTPUTS 1 x ns cell: per spin a 1 x 10 cell of matrix containers (a cell of square
%                  matrices, one per pair-map value); requested components are ADDED to in place
%   SPECIES        species table of the orbitals
%   GRID_INFO      struct: position, gridBasisVector1..3, numberOfGrids1..3
%   FLAGS          int32(1 x 10), entry > 0 requests a component:
%                  1: V phi_i phi_j, 2-4: d/dx,y,z V phi_i phi_j,
%                  5-7: V d/dx,y,z phi_i phi_j, 8-10: V phi_i d/dx,y,z phi_j
%   BLOCK_LISTS    cell of int32 atom lists, one per grid block
%   BLOCK_EDGE     int32 block edge E
%   ATOMS          atom table: position, neutralatomindex, dispindex, atomindex, basisindex,
%                  potentialbasisindex
%   PAIR_MAP       int32 matrix: (row displacement, column displacement) -> matrix number, 0 none
%   ATOM_FILTER    int32 ascending atom list, or [] for all blocks
%
%   V_s is the expansion of the coefficients on the auxiliary functions at the grid points.
%   Only pairs i <= j in the order of each block's orbitals are formed, and no volume element
%   is applied. The outputs are written in place: pass arrays that no other variable shares.
%
%   See also GRID2ORBMAT, ORBVEC2GRID, ORBMAT2GRID.
