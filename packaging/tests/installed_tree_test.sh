#!/usr/bin/env bash
# Installs a build into a fresh prefix and runs every program from there, with nothing
# pointing back at the build: no DOMKIT_COMPONENTS, no run path, registry entry or loaded
# library inside the build folder.
# usage: installed_tree_test.sh BUILD-DIR CMAKE
set -uo pipefail
build=$(cd "$1" && pwd) cmake=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir -p "$work/scratch"

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { echo "FAIL cmake --install"; tail -20 "$work/install.log"; exit 1; }
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for path in bin/domprobe lib/domkit/components.reg share/domkit/settings.xml share/domkit/scriptcode.vbs \
            share/domkit/XMLsources/family.xml share/domkit/examples/library.xml \
            share/man/man1/docforge.1.gz share/bash-completion/completions/docforge; do
    [ -e "$prefix/$path" ] || fail "$path is not installed"
done
if grep -q -- "$build" "$prefix/lib/domkit/components.reg"; then fail "the registry names the build folder"; fi
for file in "$prefix"/bin/* "$prefix"/lib/domkit/*.so*; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    case $runpath in *"$build"*) fail "$file has the run path $runpath";; esac
    if LD_LIBRARY_PATH= ldd "$file" | grep -q -- "$build"; then fail "$file loads a library of the build folder"; fi
done

# man finds the installed pages by name.
if ! MANPATH=$prefix/share/man MANWIDTH=80 man docforge 2>/dev/null | col -b | grep -q '^EXIT STATUS$'; then
    fail "man docforge does not find the installed page"
fi

export -n DOMKIT_COMPONENTS; unset DOMKIT_COMPONENTS
export QT_QPA_PLATFORM=offscreen
cd "$work/scratch" || exit 1
"$here/run_programs.sh" "$prefix/bin" "$prefix/share/domkit" "$work/scratch" || failures=$((failures + 1))
exit $((failures > 0))
