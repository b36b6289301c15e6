function build_plugins(outdir, host)
% BUILD_PLUGINS  Build the nine plug-ins with the mex command of this MATLAB or Octave.
%   BUILD_PLUGINS builds grid2orbvec, orbvec2grid, grid2orbmat, orbmat2grid, potvec2orbmat,
%   grid2orbvec_force, grid2orbmat_force, gga_corr_pbe96 and gga_exch_rpbe99 into the folder
%   build/mex of the repository, puts their help texts beside them and prints the addpath
%   line that makes them callable.
%   BUILD_PLUGINS(OUTDIR) builds into OUTDIR instead (relative to the current folder; a
%   leading ~ stands for the home folder).
%
%   The sources of every plug-in, the folders of the transfer library and the compiler flags
%   are read from plugin_sources.txt at the repository root. The flags keep every result fixed
%   to the bit: GCC and Clang get -ffp-contract=off and no fast-math, Microsoft Visual C++
%   /fp:precise with contraction switched off; other compilers are refused. The compiler is
%   the one this host's mex uses: in MATLAB the C++ compiler chosen with "mex -setup C++", in
%   Octave the one of mkoctfile. The transfer library is compiled once and linked into each of
%   the seven transfer plug-ins.
%
%   The build runs in a temporary folder that is removed afterwards: the sources are copied
%   there and mex is given only paths relative to it, so folders whose paths hold spaces or
%   quotes (the repository's, OUTDIR, the temporary folder) never reach a compiler command
%   line, which some mex commands do not quote.
%
%   Example:
%     build_plugins
%     addpath(fullfile(pwd, 'build', 'mex'))
%     help grid2orbvec
%
%   See also MEX.

  % HOST (used by the tests) replaces this MATLAB's or Octave's own description: fields
  % octave (true for Octave's mex), family and compiler (as from plugin_sources.txt),
  % mex (the function called with each mex command line) and extension (of the binaries).
  root = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outdir)
    outdir = fullfile(root, 'build', 'mex');
  end
  outdir = absolute_path(outdir);
  if nargin < 2
    host = this_host();
  end

  manifest = read_manifest(fullfile(root, 'plugin_sources.txt'));
  family = host.family;
  for kind = {'exact', 'build', 'optimize'}
    if ~isfield(manifest.(kind{1}), family)
      error('build_plugins: plugin_sources.txt has no "%s" line for %s', kind{1}, family);
    end
  end
  exact = strjoin(manifest.exact.(family), ' ');
  language = strjoin(manifest.build.(family), ' ');
  optimize = strjoin(manifest.optimize.(family), ' ');
  fprintf('Building the plug-ins with %s, flags %s %s %s\n', host.compiler, language, ...
          optimize, exact);

  % The options every mex call gets.  Octave: mkoctfile reads the compiler flags from the
  % environment.  MATLAB: the large-array API with the standard names (separate complex
  % storage), and the flags appended to its own.  mex places the optimisation flags
  % (CXXOPTIMFLAGS, OPTIMFLAGS for MSVC) after the general ones, so the optimisation level
  % goes there, after MATLAB's default one, and the exact-math flags go at the end of both,
  % so that nothing later on the command line undoes them.
  if host.octave
    previous = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [language ' ' optimize ' ' exact]);
    restore_flags = onCleanup(@() restore_environment('CXXFLAGS', previous));
    check_mkoctfile_flags(manifest.exact.(family));
    options = {};
  elseif strcmp(family, 'msvc')
    options = {'-largeArrayDims', ['COMPFLAGS=$COMPFLAGS ' language ' ' exact], ...
               ['OPTIMFLAGS=$OPTIMFLAGS ' optimize ' ' exact]};
  else
    options = {'-largeArrayDims', ['CXXFLAGS=$CXXFLAGS ' language ' ' exact], ...
               ['CXXOPTIMFLAGS=$CXXOPTIMFLAGS ' optimize ' ' exact]};
  end

  % The scratch folder: a copy of the source folders, the objects and the linked binaries.
  % Every path handed to mex is relative to it.
  scratch = tempname();
  make_folder(scratch);
  here = pwd;
  leave_scratch = onCleanup(@() leave_folder(here, scratch));
  for folder = source_folders(manifest)
    copy_tree(fullfile(root, folder{1}), fullfile(scratch, folder{1}));
  end
  cd(scratch);
  make_folder('objects');
  make_folder('plugins');

  % Every source compiled once.  MATLAB compiles a plug-in's own first source in the link
  % step, so that mex links it as C++.
  [units, groups, in_library] = compilation_units(root, manifest, ~host.octave);
  objects = cell(size(units));
  for k = 1:numel(units)
    includes = include_options(manifest, groups{k});
    objects{k} = compile_source(host, units{k}, includes, options);
  end

  make_folder(outdir);
  plugins = manifest.plugins;
  for k = 1:numel(plugins)
    p = plugins(k);
    own = p.sources;
    if ~host.octave
      own = own(2:end);
    end
    parts = objects(ismember(units, own));
    if isfield(manifest.library, p.group)
      parts = [parts, objects(in_library & strcmp(groups, p.group))];
    end
    fprintf('Linking %s\n', p.name);
    binary = ['plugins/' p.name '.' host.extension];
    if host.octave
      host.mex('-o', binary, parts{:});
    else
      includes = include_options(manifest, p.group);
      host.mex(options{:}, includes{:}, '-outdir', 'plugins', '-output', p.name, ...
               p.sources{1}, parts{:});
    end
    if ~exist(fullfile(scratch, binary), 'file')
      error('build_plugins: mex left no %s in %s', binary, scratch);
    end
    % A loaded plug-in of an earlier build is let go, and its file removed rather than
    % overwritten, before the new one takes its place.
    clear(p.name);
    target = fullfile(outdir, [p.name '.' host.extension]);
    if exist(target, 'file')
      delete(target);
    end
    copy_file(fullfile(scratch, binary), target);
  end

  % The help texts beside the binaries, so that "help grid2orbvec" works.
  listing = dir(fullfile(root, 'octave', 'help', '*.m'));
  for k = 1:numel(listing)
    copy_file(fullfile(root, 'octave', 'help', listing(k).name), fullfile(outdir, listing(k).name));
  end

  % A quote in the path is doubled, so that the printed line is valid as it stands.
  fprintf('\n%d plug-ins built in %s\nPut them on the path with:\n  addpath(''%s'')\n', ...
          numel(plugins), outdir, strrep(outdir, '''', ''''''));
end

% The compiler family, the compiler's name, the mex function and the binaries' extension of
% the MATLAB or Octave this runs in.
function host = this_host()
  host.octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if host.octave
    [host.family, host.compiler] = octave_compiler();
  else
    [host.family, host.compiler] = matlab_compiler();
  end
  host.mex = @mex;
  host.extension = mexext();
end

% Reads plugin_sources.txt: fields exact, build, optimize, library and include (each a struct
% of word lists by family or group) and plugins (name, group, sources).
function manifest = read_manifest(file)
  manifest.exact = struct();
  manifest.build = struct();
  manifest.optimize = struct();
  manifest.library = struct();
  manifest.include = struct();
  manifest.plugins = struct('name', {}, 'group', {}, 'sources', {});
  lines = regexp(fileread(file), '\r?\n', 'split');
  for k = 1:numel(lines)
    line = strtrim(lines{k});
    if isempty(line) || line(1) == '#'
      continue
    end
    words = regexp(line, '\s+', 'split');
    if numel(words) < 3
      error('build_plugins: %s, line %d is incomplete: %s', file, k, line);
    end
    switch words{1}
      case {'exact', 'build', 'optimize', 'library', 'include'}
        manifest.(words{1}).(words{2}) = words(3:end);
      case 'plugin'
        if numel(words) < 4
          error('build_plugins: %s, line %d names no source: %s', file, k, line);
        end
        manifest.plugins(end + 1) = struct('name', words{2}, 'group', words{3}, ...
                                           'sources', {words(4:end)});
      otherwise
        error('build_plugins: %s, line %d: unknown entry "%s"', file, k, words{1});
    end
  end
  if isempty(manifest.plugins)
    error('build_plugins: %s names no plug-in', file);
  end
end

% The sources to compile before linking, each once, with the group whose include folders it
% needs: every .cpp file of the library folders (IN_LIBRARY true), then the plug-ins' own
% sources (without the first one of each when SKIP_FIRST is set).
function [units, groups, in_library] = compilation_units(root, manifest, skip_first)
  units = {};
  groups = {};
  in_library = false(1, 0);
  names = fieldnames(manifest.library);
  for g = 1:numel(names)
    folders = manifest.library.(names{g});
    for f = 1:numel(folders)
      listing = dir(fullfile(root, folders{f}, '*.cpp'));
      files = sort({listing.name});
      for k = 1:numel(files)
        units{end + 1} = [folders{f} '/' files{k}];
        groups{end + 1} = names{g};
        in_library(end + 1) = true;
      end
    end
  end
  for k = 1:numel(manifest.plugins)
    p = manifest.plugins(k);
    own = p.sources;
    if skip_first
      own = own(2:end);
    end
    for s = 1:numel(own)
      if ~any(strcmp(units, own{s}))
        units{end + 1} = own{s};
        groups{end + 1} = p.group;
        in_library(end + 1) = false;
      end
    end
  end
end

% The top folders of the repository that hold the sources and include folders.
function folders = source_folders(manifest)
  paths = {};
  for kind = {'library', 'include'}
    names = fieldnames(manifest.(kind{1}));
    for g = 1:numel(names)
      paths = [paths, manifest.(kind{1}).(names{g})];
    end
  end
  paths = [paths, manifest.plugins.sources];
  folders = reshape(unique(regexprep(paths, '[/\\].*$', '')), 1, []);   % a row, to loop over
end

% The include options of a group, relative to the scratch folder.
function includes = include_options(manifest, group)
  includes = {};
  if isfield(manifest.include, group)
    includes = strcat('-I', manifest.include.(group));
  end
end

% Compiles one source (path relative to the scratch folder, the current folder) and returns
% its object, relative to the scratch folder too.
function object = compile_source(host, source, includes, options)
  fprintf('Compiling %s\n', source);
  tag = regexprep(source, '\.[^./]*$', '');
  tag = regexprep(tag, '[/\\]', '_');
  if host.octave
    object = ['objects/' tag '.o'];
    host.mex('-c', includes{:}, source, '-o', object);
  else
    % One folder per source: mex names the object after the source (.o or .obj by compiler).
    folder = ['objects/' tag];
    make_folder(folder);
    host.mex('-c', options{:}, includes{:}, '-outdir', folder, source);
    [~, base] = fileparts(source);
    object = '';
    for extension = {'.o', '.obj'}
      candidate = [folder '/' base extension{1}];
      if exist(fullfile(pwd, candidate), 'file')
        object = candidate;
      end
    end
    if isempty(object)
      error('build_plugins: mex -c left no object for %s in %s', source, fullfile(pwd, folder));
    end
  end
end

% The C++ compiler of MATLAB's mex and its flag family.
function [family, name] = matlab_compiler()
  config = mex.getCompilerConfigurations('C++', 'Selected');
  if isempty(config)
    error('build_plugins: mex has no C++ compiler selected; choose one with "mex -setup C++"');
  end
  config = config(1);
  name = config.Name;
  id = lower([config.Manufacturer ' ' config.ShortName ' ' config.Name]);
  family = '';
  if ~isempty(regexp(id, 'intel', 'once'))
    family = '';   % its default floating-point model is not exact; not supported
  elseif ~isempty(regexp(id, 'microsoft|msvc', 'once'))
    family = 'msvc';
  elseif ~isempty(regexp(id, 'gnu|g\+\+|gcc|mingw|clang|apple|xcode', 'once'))
    family = 'gcc';
  end
  if isempty(family)
    error(['build_plugins: the C++ compiler of mex is %s; the plug-ins are built with GCC, ' ...
           'Clang or Microsoft Visual C++ only (choose one with "mex -setup C++")'], name);
  end
end

% The C++ compiler of Octave's mkoctfile, which must be GCC or Clang.
function [family, name] = octave_compiler()
  compiler = strtrim(mkoctfile('-p', 'CXX'));
  [status, text] = system([compiler ' --version']);
  name = strtrim(strtok(text, sprintf('\n')));
  if status ~= 0 || isempty(regexpi(text, 'clang|gcc|g\+\+|free software foundation', 'once'))
    error('build_plugins: mkoctfile compiles with "%s", which is neither GCC nor Clang', compiler);
  end
  family = 'gcc';
end

% Octave's mkoctfile takes the compiler flags from CXXFLAGS; stops unless every exact-math
% flag reaches the compiler.
function check_mkoctfile_flags(exact)
  compile_flags = mkoctfile('-p', 'ALL_CXXFLAGS');
  for f = exact
    if isempty(strfind(compile_flags, f{1}))
      error('build_plugins: mkoctfile does not pass %s to the compiler (it passes %s)', ...
            f{1}, strtrim(compile_flags));
    end
  end
end

% PATH made absolute: a leading ~ (alone or before a separator) is the home folder, and a
% relative path is taken from the current folder.
function path = absolute_path(path)
  if ~isempty(regexp(path, '^~([/\\]|$)', 'once'))
    home = getenv('HOME');
    if ispc() && isempty(home)
      home = getenv('USERPROFILE');
    end
    if isempty(home)
      error('build_plugins: cannot expand ~ in %s: no home folder is set', path);
    end
    path = [home path(2:end)];
  end
  if isempty(regexp(path, '^([/\\]|[A-Za-z]:)', 'once'))
    path = fullfile(pwd, path);
  end
end

% Copies a folder with everything in it.
function copy_tree(from, to)
  make_folder(to);
  listing = dir(from);
  for k = 1:numel(listing)
    name = listing(k).name;
    if strcmp(name, '.') || strcmp(name, '..')
      continue
    end
    if listing(k).isdir
      copy_tree(fullfile(from, name), fullfile(to, name));
    else
      copy_file(fullfile(from, name), fullfile(to, name));
    end
  end
end

% Copies one file byte for byte.  Octave's copyfile runs a shell command that breaks on some
% characters in paths; reading and writing the file works with any path.
function copy_file(from, to)
  in = fopen(from, 'r');
  if in < 0
    error('build_plugins: cannot read %s', from);
  end
  data = fread(in, Inf, '*uint8');
  fclose(in);
  out = fopen(to, 'w');
  if out < 0
    error('build_plugins: cannot write %s', to);
  end
  count = fwrite(out, data, 'uint8');
  fclose(out);
  if count ~= numel(data)
    error('build_plugins: writing %s failed', to);
  end
end

function make_folder(folder)
  if ~exist(folder, 'dir')
    [ok, message] = mkdir(folder);
    if ~ok
      error('build_plugins: cannot create %s: %s', folder, message);
    end
  end
end

% Returns to the folder the build started in and removes the scratch folder.
function leave_folder(here, scratch)
  cd(here);
  remove_folder(scratch);
end

function remove_folder(folder)
  if ~exist(folder, 'dir')
    return
  end
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    % Octave asks before removing a folder with contents unless told not to.
    confirm = confirm_recursive_rmdir(false);
    rmdir(folder, 's');
    confirm_recursive_rmdir(confirm);
  else
    rmdir(folder, 's');
  end
end

function restore_environment(name, value)
  if isempty(value)
    unsetenv(name);
  else
    setenv(name, value);
  end
end
