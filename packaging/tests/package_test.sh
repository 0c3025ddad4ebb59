#!/usr/bin/env bash
# Builds the Debian package of this build, unpacks it with dpkg-deb -x into a temporary
# folder and runs every program from there: --version and one real command each.
# usage: package_test.sh BUILD-DIR CPACK
# Exits 77 (skipped) only when the packaging tools themselves are missing.
set -uo pipefail
build=$(cd "$1" && pwd) cpack=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null ||
        { echo "SKIP: $tool is not installed (./dev setup installs dpkg-dev and file)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# gzip keeps packing this test's large unoptimised build quick; ./dev package uses the default.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
    >"$work/cpack.log" 2>&1 || { echo "FAIL cpack"; tail -20 "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$work/out/domkit_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL no $deb:"; ls "$work/out"; exit 1; }
echo "ok   built $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
for field in "Package: domkit" "Version: $version" "Architecture: amd64" "Description: XML programs"; do
    grep -q "^ $field" <<<"$info" || fail "the control file lacks \"$field\""
done
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for library in libxml2 libqt6widgets6 libzip4 libcurl4 liburiparser1; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
grep -q " ./usr/share/doc/domkit/copyright$" <<<"$contents" || fail "the package has no copyright file"

root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL dpkg-deb -x"; exit 1; }
unset DOMKIT_COMPONENTS
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work/scratch" && cd "$work/scratch" || exit 1
"$here/run_programs.sh" "$root/usr/bin" "$root/usr/share/domkit" "$work/scratch" || failures=$((failures + 1))
exit $((failures > 0))
