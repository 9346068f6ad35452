#!/usr/bin/env bash
# Draws the default pictures of users, groups, public accounts and
# telephones into resources/images with Cairo. Run it after changing
# default_avatars.c and commit the PNGs with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../resources/images}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/default_avatars" "$here/default_avatars.c" $(pkg-config --cflags --libs cairo) -lm
"$work/default_avatars" "$out"
