#!/usr/bin/env bash
# Installs a build into a fresh prefix, builds the embedding examples against that tree only
# (by its CMake package and by its pkg-config files) and runs them.
# usage: embedding_test.sh BUILD-DIR CMAKE SOURCE-DIR [EXTRA-COMPILER-FLAGS]
set -uo pipefail
build=$(cd "$1" && pwd) cmake=$2 source=$3 flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
examples=$source/examples/embedding
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { echo "FAIL cmake --install"; tail -20 "$work/install.log"; exit 1; }
[ -z "$(find "$prefix/include" -path '*/detail/*')" ] || fail "a private header is installed"
if grep -rq 'include <libxml' "$prefix/include/domkit"; then fail "an installed header needs libxml2's"; fi
libdir=$(dirname "$(find "$prefix" -name 'libdomkit_xmlservice.so.0' | head -1)")
readelf -d "$libdir/libdomkit_xmlservice.so.0" | grep -q 'SONAME.*\[libdomkit_xmlservice.so.0\]' ||
    fail "libdomkit_xmlservice.so.0 has no SONAME"
# Its private functions stay inside, but for the two hooks its own tests call.
exported=$(nm -DC --defined-only "$libdir/libdomkit_xmlservice.so.0")
private=$(grep ' xmlservice::detail::' <<<"$exported" | grep -v 'detail::failAllocation\|detail::allocationFailed')
[ -z "$private" ] || fail "the service library exports its private functions: $(head -3 <<<"$private")"

# run NAME PROGRAM...: runs the example in a scratch folder and checks its output.
check_outputs() {
    local how=$1 bin=$2
    cd "$work" || return
    local out
    if out=$("$bin/catalogue_edit" "$examples/catalogue.xml" "$work/edited-$how.xml" 2>&1); then
        [ "$out" == $'books: 3\nused book price: 7.20' ] && echo "ok   catalogue_edit ($how)" ||
            fail "catalogue_edit ($how) printed: $out"
    else
        fail "catalogue_edit ($how) failed: $out"
    fi
    if out=$("$bin/script_host" "$examples/titles.vbs" Titles "$examples/catalogue.xml" 2>&1); then
        [ "$out" == $'Patterns of the Tree\nWalking the Nodes' ] && echo "ok   script_host ($how)" ||
            fail "script_host ($how) printed: $out"
    else
        fail "script_host ($how) failed: $out"
    fi
}

# By the CMake package.
if "$cmake" -S "$examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_BUILD_RPATH="$libdir" \
        >"$work/cmake.log" 2>&1 && "$cmake" --build "$work/cmake-build" >>"$work/cmake.log" 2>&1; then
    check_outputs cmake "$work/cmake-build"
else
    fail "the examples do not build by find_package(domkit)"; tail -20 "$work/cmake.log"
fi

# By pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
mkdir -p "$work/pc-build"
# shellcheck disable=SC2046,SC2086
if g++ $flags -o "$work/pc-build/catalogue_edit" "$examples/catalogue_edit.cpp" \
        $(pkg-config --cflags --libs domkit-xmlservice) -Wl,-rpath,"$libdir" 2>"$work/pc.log" &&
   g++ $flags -std=c++20 -o "$work/pc-build/script_host" "$examples/script_host.cpp" \
        $(pkg-config --cflags --libs domkit-script) -Wl,-rpath,"$libdir" 2>>"$work/pc.log"; then
    check_outputs pkg-config "$work/pc-build"
else
    fail "the examples do not build by pkg-config"; tail -20 "$work/pc.log"
fi
exit $((failures > 0))
