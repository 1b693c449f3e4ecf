#!/bin/sh
# Makes the Debian package from the build tree $1 (version $2, installing
# under the prefix $3) in a folder of its own, checks what it holds and
# declares, then unpacks it into an empty root and runs the programs from
# there, as an installed copy runs. $4 is "studio" when the build makes
# tambro-studio, which the package must then hold; $5 is the built
# tambro-report and $6 the configuration to pack (a multi-configuration
# build keeps one tree of programs for each).
set -eu
build=$1
version=$2
prefix=${3#/}
studio=${4:-no-studio}
report=${5:-$build/bin/tambro-report}
config=${6:-}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if ! cpack --config "$build/CPackConfig.cmake" ${config:+-C "$config"} -B "$work/out" >cpack.log 2>&1; then
  cat cpack.log
  exit 1
fi
deb=$(ls out/tambro_"$version"_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $6}' | sort >contents
cat contents

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
programs="tambro splash tambro-report"
[ "$studio" = studio ] && programs="$programs tambro-studio"
for f in share/tambro/examples/DIGESTER.DEF share/doc/tambro/copyright \
  share/man/man1/tambro.1.gz share/man/man1/tambro-report.1.gz \
  share/man/man1/tambro-studio.1.gz share/man/man1/splash.1.gz \
  share/bash-completion/completions/tambro-report \
  share/bash-completion/completions/tambro-studio; do
  grep -qx "\./$prefix/$f" contents || fail "the package lacks /$prefix/$f"
done
for program in $programs; do
  grep -qx "\./$prefix/bin/$program" contents || fail "the package lacks /$prefix/bin/$program"
done
# Everything under the prefix, nothing of the tests or benchmarks.
grep -v '/$' contents | grep -v "^\./$prefix/" && fail "files outside /$prefix"
grep -E '_test$|_bench$|fuzz' contents && fail "test programs in the package"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libcminpack1 libnlopt-cxx0; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends does not name $lib" ;; esac
done
# tambro-studio's HTTP server is header-only (Boost.Beast): no HTTP library
# is linked, so none is a dependency.
case "$depends" in *httplib*) fail "Depends names an HTTP library: $depends" ;; esac
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"

# The unpacked programs: the report of the installed example is the report
# of the source tree's example, and each program gives the one version.
dpkg-deb -x "$deb" root
root/$prefix/bin/tambro-report root/$prefix/share/tambro/examples/DIGESTER.DEF >installed.txt
"$report" "$source/examples/DIGESTER.DEF" >built.txt
cmp installed.txt built.txt || fail "the installed example reports differently"
for program in $programs; do
  [ "$(root/$prefix/bin/$program --version)" = "$program $version" ] || fail "$program --version"
done
root/$prefix/bin/tambro --help | grep -q -F "/$prefix/share/tambro/examples/DIGESTER.DEF" ||
  fail "tambro --help does not name /$prefix/share/tambro/examples/DIGESTER.DEF"
# The pages are readable by man, and name the example where the package
# puts it.
for page in tambro tambro-report tambro-studio splash; do
  MANWIDTH=80 man -l "root/$prefix/share/man/man1/$page.1.gz" 2>&1 | grep -q "^NAME" ||
    fail "man cannot show $page(1)"
done
for page in tambro tambro-report tambro-studio; do
  MANWIDTH=200 man -l "root/$prefix/share/man/man1/$page.1.gz" 2>/dev/null |
    grep -q -F "/$prefix/share/tambro/examples/DIGESTER.DEF" ||
    fail "$page(1) does not name /$prefix/share/tambro/examples/DIGESTER.DEF"
done
echo "package: ok"
