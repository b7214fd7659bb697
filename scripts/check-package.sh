#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (default:
# build/release) and checks it without installing it: its control fields, that
# it holds the program, the man page and the docs, that the packaged program
# runs every example case to the results shipped beside it, and that the man
# page renders without a warning. Needs `scripts/install-deps.sh ci`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"

fail() {
  echo "check-package: $*" >&2
  exit 1
}

arch="$(dpkg --print-architecture)"
rm -f "$build"/pelnar_*_"$arch".deb
(cd "$build" && cpack -G DEB)
debs=("$build"/pelnar_*_"$arch".deb)
[ -f "${debs[0]}" ] || fail "cpack made no pelnar_*_$arch.deb in $build"
deb="${debs[0]}"
dpkg-deb --info "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = pelnar ] || fail "Package is '$(field Package)'"
version="$(field Version)"
[ "$deb" = "$build/pelnar_${version}_$arch.deb" ] || fail "$deb is not named pelnar_${version}_$arch.deb"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# The libraries the program links, as dpkg-shlibdeps names them.
for library in libc6 libstdc++6; do
  [[ ", $(field Depends)," == *", $library "* ]] || fail "Depends lacks $library: $(field Depends)"
done

contents="$(dpkg-deb --contents "$deb" | awk '{ print $NF }')"
for path in usr/bin/pelnar usr/share/man/man1/pelnar.1.gz usr/share/doc/pelnar/README.md \
  usr/share/doc/pelnar/docs/input-and-results.md usr/share/doc/pelnar/docs/seawater-line-profile.svg \
  usr/share/doc/pelnar/docs/design-studies.md usr/share/pelnar/merge-shards.sh \
  usr/share/doc/pelnar/examples/README.md; do
  grep -qx "\./$path" <<<"$contents" || fail "the package lacks /$path"
done
! grep -q '/usr/share/doc/pelnar/examples/run\.sh$' <<<"$contents" || fail "the package holds examples/run.sh"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb --extract "$deb" "$unpacked/root"
pelnar="$unpacked/root/usr/bin/pelnar"
[ "$("$pelnar" --version)" = "pelnar $version" ] || fail "packaged pelnar --version says '$("$pelnar" --version)'"
file "$pelnar" | grep -q ', stripped' || fail "the packaged program keeps its debugging information"

# The packaged program on the packaged examples: the results shipped with
# each must come out byte for byte.
for example in "$unpacked"/root/usr/share/doc/pelnar/examples/*/; do
  example="${example%/}"
  name="$(basename "$example")"
  mkdir "$unpacked/$name"
  cp "$example/pelnarin.txt" "$unpacked/$name/"
  "$pelnar" -q "$unpacked/$name" || fail "packaged pelnar ended $name with exit status $?"
  cmp "$example/pelnarout.txt" "$unpacked/$name/pelnarout.txt" || fail "packaged pelnar's results for $name differ"
done

page="$unpacked/root/usr/share/man/man1/pelnar.1.gz"
MANWIDTH=80 MANPAGER=cat man --warnings --local-file "$page" >"$unpacked/page.txt" 2>"$unpacked/page.err"
[ ! -s "$unpacked/page.err" ] || fail "man warns about the page: $(cat "$unpacked/page.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FILES EXAMPLES "SEE ALSO"; do
  grep -qx "$heading" "$unpacked/page.txt" || fail "the man page has no $heading section"
done
# From --help, and from the page's own sections.
for text in "--strict" "Exit statuses:" "pelnarout.txt" "/usr/share/doc/pelnar"; do
  grep -qF -- "$text" "$unpacked/page.txt" || fail "the man page does not mention $text"
done

echo "check-package: $(basename "$deb") ($(stat -c %s "$deb") bytes) holds pelnar $version, its man page and docs; its program reproduces the examples"
