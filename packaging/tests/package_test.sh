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
# The programs, the runtime libraries and the development files, as Debian splits them.
declare -A debs=([domkit]=programs [libdomkit0]=runtime [libdomkit-dev]=development)
for package in "${!debs[@]}"; do
    deb=$work/out/${package}_${version}_amd64.deb
    [ -f "$deb" ] || { echo "FAIL no $deb:"; ls "$work/out"; exit 1; }
    echo "ok   built $(basename "$deb")"
    info=$(dpkg-deb -I "$deb")
    for field in "Package: $package" "Version: $version" "Architecture: amd64"; do
        grep -q "^ $field" <<<"$info" || fail "the control file of $package lacks \"$field\""
    done
    grep -q " ./usr/share/doc/$package/copyright$" <<<"$(dpkg-deb -c "$deb")" || fail "$package has no copyright file"
done
deb=$work/out/domkit_${version}_amd64.deb
grep -q "^ Description: XML programs" <<<"$(dpkg-deb -I "$deb")" || fail "domkit's description is not its own"
depends="$(dpkg-deb -f "$deb" Depends) $(dpkg-deb -f "$work/out/libdomkit0_${version}_amd64.deb" Depends)"
for library in libxml2 libqt6widgets6 libzip4 libcurl4 liburiparser1 "libdomkit0 (= $version)"; do
    grep -qF "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
grep -qF "libdomkit0 (= $version)" <<<"$(dpkg-deb -f "$work/out/libdomkit-dev_${version}_amd64.deb" Depends)" ||
    fail "libdomkit-dev does not depend on libdomkit0"
runtime=$(dpkg-deb -c "$work/out/libdomkit0_${version}_amd64.deb")
development=$(dpkg-deb -c "$work/out/libdomkit-dev_${version}_amd64.deb")
grep -q "libdomkit_xmlservice.so.0.1.0$" <<<"$runtime" || fail "libdomkit0 lacks the versioned service library"
grep -q "libdomkit_xmlservice.so -> " <<<"$development" || fail "libdomkit-dev lacks the unversioned link"
grep -q "include/domkit/xmlservice/document.h$" <<<"$development" || fail "libdomkit-dev lacks the service's header"
grep -q "/detail/" <<<"$development" && fail "libdomkit-dev installs a private header"

root=$work/root
for deb in "$work"/out/*.deb; do
    dpkg-deb -x "$deb" "$root" || { echo "FAIL dpkg-deb -x $deb"; exit 1; }
done
unset DOMKIT_COMPONENTS
export QT_QPA_PLATFORM=offscreen
mkdir -p "$work/scratch" && cd "$work/scratch" || exit 1
"$here/run_programs.sh" "$root/usr/bin" "$root/usr/share/domkit" "$work/scratch" || failures=$((failures + 1))
exit $((failures > 0))
