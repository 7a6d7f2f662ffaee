#!/usr/bin/env bash
# The packages as their users get them. Builds them from a fresh configure
# (scripts/package.sh), then for each one:
#   - its files against the expected list (scripts/package-contents/), so
#     nothing is missing and no test module, fuzzer or stray file ships;
#   - the .deb as Debian judges it: no maintainer scripts, Suggests gnuplot,
#     a Maintainer with an address who also signs the changelog, and
#     lintian --pedantic with every tag shown failing unless
#     packaging/lintian-overrides accepts it (never a hardening or stripping
#     tag);
#   - unpacked into a temporary folder (the .deb with dpkg-deb -x), with the
#     package build trees moved away: no path into the checkout in any file,
#     run paths only relative to $ORIGIN; its host checks its own module and
#     simulates every installed example netlist (the torque step against its
#     known answer); the ZIP's under Wine; the Linux trees' manual page
#     renders with man -l, and bash-completion loads their completion, which
#     offers the subcommands and options --help lists;
#   - an element project finds its support library through CMake and through
#     pkg-config, builds and runs;
#   - element projects build their modules against it out of the tree
#     (scripts/lib/element-projects.sh), each checked by its host;
#   - one version everywhere: project() in CMakeLists.txt, the file names,
#     rotational_host --version, the CMake package, the pkg-config file, the
#     .deb's control data, its changelog, and the version resources of the
#     DLL (whose export and import tables are checked as well) and of
#     rotational_host.exe.
#
#   scripts/check-packages.sh
#
# As root it installs what it needs; otherwise it names the missing Debian
# packages and exits 77 (skipped).
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
source scripts/lib/element-projects.sh
root=$PWD

needed=(cmake ninja-build g++ libeigen3-dev libcli11-dev dpkg-dev file pkgconf unzip icoutils binutils
  lintian man-db groff-base bash-completion help2man)
ensure_packages "${needed[@]}" || skip_leg "check-packages needs the Debian packages ${needed[*]}"
# The ZIP is checked under Wine, so this is a Windows leg too.
windows_tools || skip_leg "check-packages needs MinGW-w64 and Wine to check the ZIP"

fail() {
  echo "check-packages: FAIL: $*" >&2
  exit 1
}
step() {
  echo
  echo "-- $*"
}

version=$(sed -n 's/^project([A-Za-z_]* VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project(... VERSION ...) line in CMakeLists.txt"
name=rotational_ground
tarball=build/package/$name-$version-Linux.tar.gz
deb=build/package/rotational-ground_${version}_$(dpkg --print-architecture).deb
zip=build/package-mingw/$name-$version-win64.zip

work=$(mktemp -d "${TMPDIR:-/tmp}/rg-packages.XXXXXX")
moved=()
wineserver=""
cleanup() {
  local tree
  for tree in "${moved[@]}"; do mv "$work/away/$(basename "$tree")" "$tree"; done
  if [ -n "$wineserver" ]; then WINEPREFIX="$work/wine-prefix" "$wineserver" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "building the packages from a fresh configure"
bash scripts/package.sh
for package in "$tarball" "$deb" "$zip"; do
  [ -f "$package" ] || fail "$package was not built (its name carries the version $version)"
done

# ---- The files each package holds ----

# listed_files <list>...: the expected files of the lists together,
# comments left out.
listed_files() {
  cat "$@" | grep -v '^#' | LC_ALL=C sort
}

# under_top <top>: the paths read on stdin, files only, relative to <top>;
# one outside it keeps its whole name, so that it shows as unexpected.
under_top() {
  grep -v '/$' | sed "s|^$1||" | LC_ALL=C sort
}

# same_files <package> <actual> <list>...: the package holds the files of
# the lists.
same_files() {
  local package=$1 actual=$2
  shift 2
  if ! diff -u --label "expected ($*)" --label "$package" <(listed_files "$@") "$actual"; then
    fail "$package: its files differ from $* (- missing, + not expected)"
  fi
  echo "$package: the $(wc -l <"$actual") expected files"
}

step "package contents"
# Both Linux packages hold linux.txt; each adds its own layout's files.
contents=scripts/package-contents
tar -tzf "$tarball" | under_top "$name-$version-Linux/" >"$work/tarball.files"
same_files "$tarball" "$work/tarball.files" $contents/linux.txt $contents/linux-tarball.txt
dpkg-deb --fsys-tarfile "$deb" | tar -t | under_top ./usr/ >"$work/deb.files"
same_files "$deb" "$work/deb.files" $contents/linux.txt $contents/linux-deb.txt
unzip -Z1 "$zip" | under_top "$name-$version-win64/" >"$work/zip.files"
same_files "$zip" "$work/zip.files" $contents/windows.txt

step "the .deb's control data"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# What the programs link, as dpkg-shlibdeps found it.
for library in libc6 libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "$deb: Depends does not name $library: $depends"
done

# ---- The .deb as Debian judges it ----

step "the .deb, as lintian sees it"
# Nothing installs a package whose maintainer scripts would run ldconfig on
# the private folder.
for script in postinst postrm preinst prerm triggers shlibs; do
  ! dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx "./$script" || fail "$deb: has a $script, which it needs none of"
done
[ "$(dpkg-deb -f "$deb" Suggests)" = gnuplot ] || fail "$deb: Suggests '$(dpkg-deb -f "$deb" Suggests)', not gnuplot"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "$deb: Maintainer '$maintainer' is no name with an address"
mkdir -p "$work/control"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/control" ./usr/share/doc/rotational-ground/changelog.gz
zcat "$work/control/usr/share/doc/rotational-ground/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "$deb: the changelog's latest entry is $(dpkg-parsechangelog -l "$work/changelog" -S Version), not $version"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "$deb: the changelog is signed by $(dpkg-parsechangelog -l "$work/changelog" -S Maintainer), not $maintainer"
# Every tag at every level, pedantic ones too, fails unless the package's
# overrides accept it; an override that no longer matches fails too
# (unused-override). Hardening and stripping are never accepted, overridden
# or not.
lintian_args=(--display-info --pedantic --display-experimental --fail-on error,warning,info,pedantic,experimental)
# The spelling override for the host's constant pool may go unused when no
# piece happens to look like a misspelling (packaging/lintian-overrides).
lintian_status=0
lintian "${lintian_args[@]}" "$deb" >"$work/lintian-all.txt" 2>&1 || lintian_status=$?
grep -v -E '^I: [^ ]+: unused-override spelling-error-in-binary ' "$work/lintian-all.txt" >"$work/lintian.txt" || true
# A failure that the accepted line does not explain is lintian's own.
if grep -q '^[EWIPX]: ' "$work/lintian.txt" ||
  { [[ $lintian_status -ne 0 ]] && cmp -s "$work/lintian-all.txt" "$work/lintian.txt"; }; then
  cat "$work/lintian.txt"
  fail "$deb: lintian reports the tags above"
fi
lintian "${lintian_args[@]}" --show-overrides "$deb" >"$work/lintian-overrides.txt" 2>&1 || true
if grep -E '^O: .*(hardening-|binary-has-unneeded-section|static-library-has-unneeded-section)' \
  "$work/lintian-overrides.txt"; then
  fail "$deb: hardening or stripping tags are overridden"
fi
echo "$deb: lintian $(lintian --print-version) reports nothing; overridden: $(grep -c '^O: ' "$work/lintian-overrides.txt" || true)"
sed -n 's/^O: /  /p' "$work/lintian-overrides.txt"

# ---- Unpacked, away from the build ----

mkdir -p "$work/tarball" "$work/deb" "$work/zip" "$work/away"
tar -xzf "$tarball" -C "$work/tarball"
dpkg-deb -x "$deb" "$work/deb"
unzip -q "$zip" -d "$work/zip"
# The consumer's sources, for after the move.
cp -r "$root/examples/support_consumer" "$work/consumer-sources"
# The unpacked trees must not need the trees they were built in.
for tree in build/package build/package-mingw; do
  mv "$root/$tree" "$work/away/"
  moved+=("$root/$tree")
done

# no_build_paths <tree>: no file names the checkout, and every ELF run path
# starts at the file's own folder.
no_build_paths() {
  local found
  found=$(grep -rlF "$root" "$1" || true)
  [ -z "$found" ] || fail "files that name the checkout $root:"$'\n'"$found"
  local file runpath
  while IFS= read -r file; do
    file --brief "$file" | grep -q '^ELF' || continue
    runpath=$(readelf -d "$file" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
    local entry
    while IFS= read -r entry; do
      # shellcheck disable=SC2016 # $ORIGIN is the loader's, never the shell's
      [ -z "$entry" ] || [[ $entry == '$ORIGIN'* ]] || fail "$file: run path $runpath leaves its own folder"
    done < <(tr ':' '\n' <<<"$runpath")
    echo "${file#"$1"/}: run path ${runpath:-none}"
  done < <(find "$1" -type f)
}

# same_version <what> <version seen>
same_version() {
  [ "$2" = "$version" ] || fail "$1 says version '$2', project() says $version"
  echo "$1: $2"
}

# known_torque_step <csv>: the ground's torque M of torque_step.net at every
# step against tau * (1 - exp(-d*t/J)), the hub held at rest, 1 s in 1 ms.
known_torque_step() {
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
      rows++
      t = $col["time"]; error = $col["G1.M"] - 2 * (1 - exp(-0.5 * t / 0.1))
      if (error < 0) error = -error
      if (error > worst) worst = error
      if ($col["hub"] != 0) moving++
    }
    END {
      printf "torque_step.net: %d rows, largest |M - known| %.2e N·m\n", rows, worst
      exit !(rows == 1001 && worst < 5e-3 && moving == 0 && ("G1.M" in col))
    }' "$1" || fail "$1: the torque step does not follow its known answer"
}

# consumers <tree> <prefix> <pkg-config folder> [toolchain]: an element
# project that finds the support library in <prefix> through CMake, and one
# through the pkg-config file in <prefix>/<pkg-config folder>.
consumers() {
  local tree=$1 prefix=$2 pkgconfig=$3 toolchain=${4:-}
  local build="$work/consumer-$tree" exe=""
  [ -z "$toolchain" ] || exe=.exe
  local args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  if [ -n "$toolchain" ]; then
    # A cross toolchain searches its own root only: the package is named.
    args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DRotationalGround_DIR="$prefix/lib/cmake/RotationalGround")
  else
    args+=(-DCMAKE_PREFIX_PATH="$prefix")
  fi
  cmake -S "$work/consumer-sources" -B "$build" "${args[@]}" >"$work/consumer-$tree.log" ||
    { cat "$work/consumer-$tree.log"; fail "$tree: the consumer does not configure"; }
  local found
  found=$(sed -n 's/^-- RotationalGround \([^ ]*\) from \(.*\)$/\1 \2/p' "$work/consumer-$tree.log")
  [ "${found#* }" = "$prefix/lib/cmake/RotationalGround" ] || fail "$tree: CMake found '${found#* }', not the package"
  same_version "$tree: CMake package" "${found%% *}"
  cmake --build "$build" >/dev/null || fail "$tree: the CMake consumer does not build"
  run_program "$tree" "$build/support_consumer$exe" || fail "$tree: the CMake consumer fails"

  # pkg-config sees this tree alone.
  local pc=(env PKG_CONFIG_LIBDIR="$prefix/$pkgconfig" PKG_CONFIG_PATH= pkg-config)
  same_version "$tree: pkg-config" "$("${pc[@]}" --modversion rotational_support)"
  local cc=gcc cxx=g++ link=()
  if [ -n "$toolchain" ]; then
    # The program carries the compiler's runtime, as the toolchain's do.
    cc=x86_64-w64-mingw32-gcc-posix cxx=x86_64-w64-mingw32-g++-posix link=(-static)
  fi
  local cflags libs
  cflags=$("${pc[@]}" --cflags rotational_support)
  libs=$("${pc[@]}" --libs rotational_support)
  # shellcheck disable=SC2086 # the flags are words
  if ! { "$cc" -std=c11 $cflags -c "$work/consumer-sources/c_element.c" -o "$work/$tree-c_element.o" &&
    "$cxx" -std=c++20 $cflags "$work/consumer-sources/main.cpp" "$work/$tree-c_element.o" $libs "${link[@]}" \
      -o "$work/$tree-pc-consumer$exe"; }; then
    fail "$tree: the pkg-config consumer does not build"
  fi
  run_program "$tree" "$work/$tree-pc-consumer$exe" || fail "$tree: the pkg-config consumer fails"
}

# run_program <tree> <program> [arguments...]: the ZIP's programs run under
# Wine (through the runner the ZIP ships beside its toolchain file), the
# others directly, never with a library path of ours.
run_program() {
  local tree=$1
  shift
  if [ "$tree" = zip ]; then
    env -u LD_LIBRARY_PATH WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
      bash "$work/zip/$name-$version-win64/share/$name/toolchains/run-under-wine.sh" "$wine" "$@"
  else
    env -u LD_LIBRARY_PATH "$@"
  fi
}

# host_runs <tree> <folder> <host> <module>: in <folder>, the host's version,
# its check of the module, and every example netlist simulated.
host_runs() {
  local tree=$1 folder=$2 host=$3 module=$4 examples
  cd "$folder"
  examples=$(dirname "$host")/../share/$name/examples
  same_version "$tree: rotational_host --version" \
    "$(run_program "$tree" "$host" --version | tr -d '\r' | sed 's/^rotational_host //')"
  run_program "$tree" "$host" check "$module" >"$work/$tree-check.txt" ||
    { cat "$work/$tree-check.txt"; fail "$tree: rotational_host check $module fails"; }
  echo "$tree: check $(basename "$module"): $(grep -c '^PASS' "$work/$tree-check.txt") checks passed"
  local netlist csv
  for netlist in "$examples"/*.net; do
    csv="$work/$tree-$(basename "$netlist" .net).csv"
    run_program "$tree" "$host" simulate "$netlist" -o "$csv" >/dev/null ||
      fail "$tree: rotational_host simulate $netlist fails"
  done
  tr -d '\r' <"$work/$tree-torque_step.csv" >"$work/$tree-torque_step.unix.csv"
  known_torque_step "$work/$tree-torque_step.unix.csv"
  cd "$root"
}

# ---- The manual page and the completion ----

# listed_subcommands <host>: the subcommands the host's --help lists.
listed_subcommands() {
  "$1" --help | awk '/^[^ ].*:$/ { listing = ($0 == "Subcommands:"); next } listing && /^  [^ ]/ { print $1 }'
}

# manual_page <tree> <prefix>: rotational_host(1) renders without a
# warning of groff's, and holds a section for each listed subcommand.
manual_page() {
  local tree=$1 prefix=$2 page=$2/share/man/man1/rotational_host.1.gz
  [ -f "$page" ] || fail "$tree: no manual page $page"
  if ! MANWIDTH=80 man --warnings -l "$page" >"$work/$tree-man.txt" 2>"$work/$tree-man.err" ||
    [ -s "$work/$tree-man.err" ]; then
    cat "$work/$tree-man.err"
    fail "$tree: man -l ${page#"$prefix"/} does not render cleanly"
  fi
  local subcommand
  for subcommand in $(listed_subcommands "$prefix/bin/rotational_host"); do
    grep -q "^   $subcommand\$" "$work/$tree-man.txt" || fail "$tree: the manual page has no section for $subcommand"
  done
  # The checker's child command and its options are its own, never a user's.
  ! grep -qi child "$work/$tree-man.txt" || fail "$tree: the manual page shows the checker's hidden child command"
  echo "$tree: man -l share/man/man1/rotational_host.1.gz renders, $(wc -l <"$work/$tree-man.txt") lines"
}

# completion <tree> <prefix>: a bash with bash-completion, the tree's share/
# in XDG_DATA_DIRS as /usr/share is once the .deb is installed, loads the
# completion by itself and offers the listed subcommands and each
# subcommand's options.
completion() {
  local tree=$1 prefix=$2 host=$2/bin/rotational_host
  [ -f "$prefix/share/bash-completion/completions/rotational_host" ] ||
    fail "$tree: no share/bash-completion/completions/rotational_host"
  # offered <words>...: what completing the last word offers, sorted.
  local offer='
    source /usr/share/bash-completion/bash_completion
    __load_completion rotational_host || { echo "no completion loaded" >&2; exit 1; }
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
    $(complete -p rotational_host | sed "s/.*-F \([^ ]*\) .*/\1/") rotational_host "${COMP_WORDS[COMP_CWORD]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort'
  offered() {
    env -i HOME="$work" PATH=/usr/bin:/bin XDG_DATA_DIRS="$prefix/share" bash --norc -c "$offer" bash "$@"
  }
  local subcommands
  subcommands=$(listed_subcommands "$host" | LC_ALL=C sort)
  [ "$(offered rotational_host "")" = "$subcommands" ] ||
    fail "$tree: completing a subcommand offers '$(offered rotational_host "" | tr '\n' ' ')', not the listed ones"
  local subcommand options
  for subcommand in $subcommands; do
    options=$("$host" "$subcommand" --help | awk '/^[^ ].*:$/ { o = ($0 == "Options:"); next }
      o && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' | LC_ALL=C sort)
    [ "$(offered rotational_host "$subcommand" -)" = "$options" ] ||
      fail "$tree: completing an option of $subcommand offers '$(offered rotational_host "$subcommand" - | tr '\n' ' ')'"
    ! offered rotational_host "$subcommand" - | grep -qi child || fail "$tree: completion offers the hidden child options"
  done
  [ "$(offered rotational_host simulate x.net --method "")" = $'bdf2\neuler' ] ||
    fail "$tree: completing --method does not offer its choices"
  echo "$tree: bash-completion loads the completion: $(echo $subcommands), and their options"
}

for tree in tarball deb; do
  # The .deb keeps its pkg-config file where Debian's cross builds look.
  case $tree in
    tarball) prefix="$work/tarball/$name-$version-Linux" pkgconfig=lib/pkgconfig ;;
    deb) prefix="$work/deb/usr" pkgconfig=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig ;;
  esac
  step "the $tree, unpacked"
  no_build_paths "$prefix"
  # From a folder of its own, by absolute paths.
  host_runs "$tree" "$work" "$prefix/bin/rotational_host" "$prefix/lib/rotational-ground/rotational_ground.so"
  consumers "$tree" "$prefix" "$pkgconfig"
  element_projects "$tree" "$prefix"
  manual_page "$tree" "$prefix"
  completion "$tree" "$prefix"
done

step "the ZIP, unpacked, under Wine"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
prefix="$work/zip/$name-$version-win64"
no_build_paths "$prefix"
run_program zip wineboot --init >/dev/null 2>&1 || fail "wineboot --init failed"
# From the unpacked bin folder, as a user would start it: the module by its
# file name beside the program.
host_runs zip "$prefix/bin" ./rotational_host.exe rotational_ground.dll

dll="$prefix/bin/rotational_ground.dll"
shown=${dll#"$work"/zip/}
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$dll" -P tests/windows/check_dll_tables.cmake || fail "$shown: its export or import table is wrong"

# version_resource <file>: its version resource, as Windows shows it in the
# file's properties: the fixed part (file and product version as numbers),
# the version strings, the licence's copyright line, a description, and the
# file's own name.
copyright=$(grep -m1 '^Copyright ' LICENSE)
version_resource() {
  local file=$1 shown=${1#"$work"/zip/} resource="$work/$(basename "$1").res"
  wrestool -x --raw --type=16 "$file" >"$resource" || fail "$shown: no version resource"
  local hex fixed
  hex=$(od -An -tx1 -v "$resource" | tr -d ' \n')
  fixed=${hex#*bd04effe}
  [ "$fixed" != "$hex" ] || fail "$shown: the version resource has no fixed file information"
  # word <n>: the n-th 32-bit little-endian word after the signature.
  word() {
    local w=${fixed:$((8 * $1)):8}
    echo $((16#${w:6:2}${w:4:2}${w:2:2}${w:0:2}))
  }
  numbers() {
    echo "$(($(word "$1") >> 16)).$(($(word "$1") & 0xffff)).$(($(word "$2") >> 16))"
  }
  same_version "$shown: fixed file version" "$(numbers 1 2)"
  same_version "$shown: fixed product version" "$(numbers 3 4)"
  # string_value <key>: the value after <key> in the resource's UTF-16 strings.
  string_value() {
    strings -a -el "$resource" | sed -n "/^$1\$/{n;p;q}"
  }
  same_version "$shown: FileVersion" "$(string_value FileVersion)"
  same_version "$shown: ProductVersion" "$(string_value ProductVersion)"
  [ "$(string_value LegalCopyright)" = "$copyright" ] ||
    fail "$shown: LegalCopyright '$(string_value LegalCopyright)', not the licence's '$copyright'"
  [ "$(string_value OriginalFilename)" = "$(basename "$file")" ] ||
    fail "$shown: OriginalFilename '$(string_value OriginalFilename)', not $(basename "$file")"
  local description
  description=$(string_value FileDescription)
  [ -n "$description" ] || fail "$shown: the version resource has no FileDescription"
  echo "$shown: FileDescription: $description"
}
version_resource "$dll"
version_resource "$prefix/bin/rotational_host.exe"
# Each file describes itself.
[ "$(strings -a -el "$work/rotational_ground.dll.res" | sed -n '/^FileDescription$/{n;p;q}')" != \
  "$(strings -a -el "$work/rotational_host.exe.res" | sed -n '/^FileDescription$/{n;p;q}')" ] ||
  fail "the DLL and the program carry the same FileDescription"

step "the ZIP's support library in a Windows element project"
consumers zip "$prefix" lib/pkgconfig "$root/cmake/toolchains/mingw-w64-x86_64.cmake"

step "element projects built against the ZIP with MinGW-w64, checked under Wine"
element_projects zip "$prefix"

echo
echo "check-packages: PASS - $(basename "$tarball"), $(basename "$deb") and $(basename "$zip"), version $version"
