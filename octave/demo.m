% Demo of the plug-ins in Octave.
printf('Plug-ins built for Octave:\n');
names = {'grid2orbvec', 'orbvec2grid', 'grid2orbmat', 'orbmat2grid', 'potvec2orbmat', ...
         'grid2orbvec_force', 'grid2orbmat_force', 'gga_corr_pbe96', 'gga_exch_rpbe99'};
for k = 1:numel(names)
  if exist(names{k}) == 3
    state = 'loaded';
  else
    state = 'missing';
  end
  printf('  %-18s %s\n', names{k}, state);
end
