#!/usr/bin/env bash
# Installs, from Debian's packages, whatever this machine lacks for a set of
# pelnar's work. Says nothing and changes nothing when all of it is there.
#
#   scripts/install-deps.sh          build: the program, its man page and the
#                                    test suite (configured with the program,
#                                    so `cmake --workflow --preset release`
#                                    builds and runs); the tests that need
#                                    Chromium or strace skip without them
#   scripts/install-deps.sh package  build, and what `cpack -G DEB` needs
#   scripts/install-deps.sh ci       everything .ci/run uses: build, package,
#                                    Chromium, strace, Python 3, clang and
#                                    libFuzzer, man-db, Slurm and munge
#
# As root it runs apt-get itself, otherwise through sudo; without either it
# prints the apt-get line to run and ends with status 1.
set -euo pipefail

usage() {
  echo "usage: $0 [build|package|ci]" >&2
  exit 2
}
[ $# -le 1 ] || usage
set_name="${1:-build}"
case "$set_name" in
  build | package | ci) ;;
  *) usage ;;
esac

missing=()
# Each package is checked by what the build uses of it, so that a tool
# installed some other way also counts.
need_command() { command -v "$2" >/dev/null 2>&1 || missing+=("$1"); }
need_file() { compgen -G "$2" >/dev/null || missing+=("$1"); }
# A command that may live in sbin, which a user's PATH may lack; a package
# that several such commands come from is named once.
need_daemon() {
  PATH="$PATH:/usr/sbin:/sbin" command -v "$2" >/dev/null 2>&1 ||
    [[ " ${missing[*]} " == *" $1 "* ]] || missing+=("$1")
}

# The program: compiler, build tools, its libraries (CLI11, headers only;
# toml++, which reads the case file; UDUNITS-2, which converts the units of
# its values, with its unit database; Boost.Math, headers only, whose TOMS
# 748 root finder pelnar solve uses), and help2man, which makes the man
# page from the built program's --help.
need_command g++ g++
need_command cmake cmake
need_command ninja-build ninja
need_file libcli11-dev /usr/include/CLI/CLI.hpp
need_command pkg-config pkg-config
need_file libtomlplusplus-dev /usr/include/toml++/toml.h
need_file libudunits2-dev /usr/include/udunits2.h
need_file libboost-math-dev /usr/include/boost/math/tools/toms748_solve.hpp
need_command help2man help2man
# The test suite is configured with the program: GoogleTest, an XML and HTML
# parser for the plot and the sheet, PNG decoding for the screenshots.
need_file libgtest-dev /usr/include/gtest/gtest.h
need_file libxml2-dev /usr/include/libxml2/libxml/parser.h
need_file libpng-dev /usr/include/png.h
# The case file's schema: read by the tests, and the example case files
# checked against it.
need_file nlohmann-json3-dev /usr/include/nlohmann/json.hpp
need_command python3 python3
need_file python3-jsonschema "/usr/lib/python3/dist-packages/jsonschema/__init__.py"

if [ "$set_name" != build ]; then
  # cpack's DEB generator: dpkg-shlibdeps finds the library dependencies,
  # and it runs file on what it packages.
  need_command dpkg-dev dpkg-shlibdeps
  need_command file file
fi

if [ "$set_name" = ci ]; then
  # A real browser to render the calculation sheet (its tests skip without
  # one outside CI).
  need_command chromium chromium
  # The commit of the output set is tested with failures and signals
  # injected into its renames.
  need_command strace strace
  # The validation page's table is made, and checked, by a script.
  need_command python3 python3
  # The fuzz targets: clang and its libFuzzer runtime.
  need_command clang clang++
  need_file libclang-rt-dev "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"
  # The packaged man page is rendered to check it.
  need_command man-db man
  # A sweep's shards run as a Slurm job array on a one-node cluster that
  # their test starts: the controller, the node daemon and sbatch (all of
  # slurm-wlm), and munge, which authenticates them to one another.
  need_daemon slurm-wlm slurmctld
  need_daemon slurm-wlm slurmd
  need_daemon slurm-wlm sbatch
  need_daemon munge munged
fi

[ ${#missing[@]} -gt 0 ] || exit 0

install_line="apt-get install -y --no-install-recommends ${missing[*]}"
if ! command -v apt-get >/dev/null 2>&1; then
  echo "$0: missing Debian packages: ${missing[*]}" >&2
  echo "$0: there is no apt-get here; install their equivalents, then run this again" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "$0: missing Debian packages: ${missing[*]}" >&2
  echo "$0: not root and no sudo; as root, run:" >&2
  echo "  apt-get update && $install_line" >&2
  exit 1
fi

echo "$0: installing ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
# shellcheck disable=SC2086 # the package names are words
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive $install_line
