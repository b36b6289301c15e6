function build_plugins(outdir)
% BUILD_PLUGINS  Build the nine plug-ins with the mex command of this MATLAB or Octave.
%   BUILD_PLUGINS builds grid2orbvec, orbvec2grid, grid2orbmat, orbmat2grid, potvec2orbmat,
%   grid2orbvec_force, grid2orbmat_force, gga_corr_pbe96 and gga_exch_rpbe99 into the folder
%   build/mex of the repository, puts their help texts beside them and prints the addpath
%   line that makes them callable.
%   BUILD_PLUGINS(OUTDIR) builds into OUTDIR instead (relative to the current folder).
%
%   The sources of every plug-in, the folders of the transfer library and the compiler flags
%   are read from plugin_sources.txt at the repository root. The flags keep every result fixed
%   to the bit: GCC and Clang get -ffp-contract=off and no fast-math, Microsoft Visual C++
%   /fp:precise; other compilers are refused. The compiler is the one this host's mex uses:
%   in MATLAB the C++ compiler chosen with "mex -setup C++", in Octave the one of mkoctfile.
%   The transfer library is compiled once and linked into each of the seven transfer
%   plug-ins; objects go to a temporary folder that is removed afterwards.
%
%   Example:
%     build_plugins
%     addpath(fullfile(pwd, 'build', 'mex'))
%     help grid2orbvec
%
%   See also MEX.
  root = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outdir)
    outdir = fullfile(root, 'build', 'mex');
  end
  outdir = absolute_path(outdir);
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;

  manifest = read_manifest(fullfile(root, 'plugin_sources.txt'));
  if in_octave
    [family, compiler] = octave_compiler();
  else
    [family, compiler] = matlab_compiler();
  end
  if ~isfield(manifest.exact, family) || ~isfield(manifest.build, family)
    error('build_plugins: plugin_sources.txt has no "exact" and "build" lines for %s', family);
  end
  exact = strjoin(manifest.exact.(family), ' ');
  flags = [strjoin(manifest.build.(family), ' ') ' ' exact];
  fprintf('Building the plug-ins with %s, flags %s\n', compiler, flags);

  % The options every mex call gets.  MATLAB: the large-array API with the standard names
  % (separate complex storage), and the flags appended to its own; the exact-math flags go at
  % the end of the optimisation flags too, so that nothing later on the command line undoes
  % them.  Octave: mkoctfile reads the compiler flags from the environment.
  if in_octave
    previous = getenv('CXXFLAGS');
    setenv('CXXFLAGS', flags);
    restore_flags = onCleanup(@() restore_environment('CXXFLAGS', previous));
    options = {};
    compile_flags = mkoctfile('-p', 'ALL_CXXFLAGS');
    for f = manifest.exact.(family)
      if isempty(strfind(compile_flags, f{1}))
        error('build_plugins: mkoctfile does not pass %s to the compiler (it passes %s)', ...
              f{1}, strtrim(compile_flags));
      end
    end
  elseif strcmp(family, 'msvc')
    options = {'-largeArrayDims', ['COMPFLAGS=$COMPFLAGS ' flags], ['OPTIMFLAGS=$OPTIMFLAGS ' exact]};
  else
    options = {'-largeArrayDims', ['CXXFLAGS=$CXXFLAGS ' flags], ['CXXOPTIMFLAGS=$CXXOPTIMFLAGS ' exact]};
  end

  scratch = tempname();
  make_folder(scratch);
  remove_scratch = onCleanup(@() remove_folder(scratch, in_octave));
  make_folder(outdir);

  % Every source compiled once.  MATLAB compiles a plug-in's own first source in the link
  % step, so that mex links it as C++.
  [units, groups, in_library] = compilation_units(root, manifest, ~in_octave);
  objects = cell(size(units));
  for k = 1:numel(units)
    includes = include_options(root, manifest, groups{k});
    objects{k} = compile_source(root, units{k}, includes, options, scratch, in_octave);
  end

  plugins = manifest.plugins;
  for k = 1:numel(plugins)
    p = plugins(k);
    own = p.sources;
    if ~in_octave
      own = own(2:end);
    end
    parts = objects(ismember(units, own));
    if isfield(manifest.library, p.group)
      parts = [parts, objects(in_library & strcmp(groups, p.group))];
    end
    clear(p.name);   % a loaded plug-in of an earlier build is let go before it is replaced
    fprintf('Linking %s\n', p.name);
    if in_octave
      mex('-o', fullfile(outdir, [p.name '.mex']), parts{:});
    else
      includes = include_options(root, manifest, p.group);
      mex(options{:}, includes{:}, '-outdir', outdir, '-output', p.name, ...
          fullfile(root, p.sources{1}), parts{:});
    end
  end

  % The help texts beside the binaries, so that "help grid2orbvec" works.
  copyfile(fullfile(root, 'octave', 'help', '*.m'), outdir);

  fprintf('\n%d plug-ins built in %s\nPut them on the path with:\n  addpath(''%s'')\n', ...
          numel(plugins), outdir, outdir);
end

% Reads plugin_sources.txt: fields exact, build, library and include (each a struct of word
% lists by family or group) and plugins (name, group, sources).
function manifest = read_manifest(file)
  manifest.exact = struct();
  manifest.build = struct();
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
      case {'exact', 'build', 'library', 'include'}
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

function includes = include_options(root, manifest, group)
  includes = {};
  if isfield(manifest.include, group)
    folders = manifest.include.(group);
    includes = cell(1, numel(folders));
    for k = 1:numel(folders)
      includes{k} = ['-I' fullfile(root, folders{k})];
    end
  end
end

% Compiles one source (path relative to ROOT) into the scratch folder and returns the object.
function object = compile_source(root, source, includes, options, scratch, in_octave)
  fprintf('Compiling %s\n', source);
  tag = regexprep(source, '\.[^./]*$', '');
  tag = regexprep(tag, '[/\\]', '_');
  if in_octave
    object = fullfile(scratch, [tag '.o']);
    mex('-c', includes{:}, fullfile(root, source), '-o', object);
  else
    % One folder per source: mex names the object after the source (.o or .obj by compiler).
    folder = fullfile(scratch, tag);
    make_folder(folder);
    mex('-c', options{:}, includes{:}, '-outdir', folder, fullfile(root, source));
    [~, base] = fileparts(source);
    object = '';
    for extension = {'.o', '.obj'}
      candidate = fullfile(folder, [base extension{1}]);
      if exist(candidate, 'file')
        object = candidate;
      end
    end
    if isempty(object)
      error('build_plugins: mex -c left no object for %s in %s', source, folder);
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

function path = absolute_path(path)
  if isempty(regexp(path, '^([/\\]|[A-Za-z]:)', 'once'))
    path = fullfile(pwd, path);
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

function remove_folder(folder, in_octave)
  if ~exist(folder, 'dir')
    return
  end
  if in_octave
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
