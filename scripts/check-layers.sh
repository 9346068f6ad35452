#!/usr/bin/env bash
# Refuses an #include that points up or sideways across the layers, and any
# loop of includes between files. The table below is the one place that says
# which folder may use which; CMake's link checks hold the libraries to the
# same order (cmake/Corvex.cmake).
#
# A file belongs to the longest entry that is a prefix of its path (a folder,
# or one file's name without extension). A layer may include its own files
# and the files of every layer it lists, of their subfolders, and of the
# layers those list in turn. A folder outside the table is refused until it
# is added; tests/, bench/, tools/ and cmake/ are outside the layers.
#
# The screen framework (platform/uikit, platform/host, platform/graphics, and
# platform/device, which stands on graphics) is for ui/, infrastructure/ and
# app/ only: the layers from core/ to messaging/ name the rest of platform/
# one by one, so they never draw or lay out a view.
#
# ui/ has floors: ui/widgets and ui/keyboards at the bottom, ui/shell above
# them, ui/photos (the photo pickers several features present and hear back
# from) above the shell, then one folder per feature (ui/account, ...). A
# feature folder never includes another: it opens another's screens by scene
# name through ui/shell. A new feature folder lists ui/shell as these do; one not in the
# table falls to the entry "ui" and may use only what that lists.
# Usage: check-layers.sh [tree] (default: this checkout).
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

TABLE=$(
  cat <<'EOF'
# layer               may include
value                 -
platform/log          -
platform/dispatch     platform/log value
platform/foundation   platform/dispatch
platform/net          platform/foundation
platform/image        platform/foundation
platform/graphics     platform/image
platform/media        platform/foundation
platform/device       platform/graphics
platform/uikit        platform/graphics platform/media platform/device platform/net
platform/host         platform/uikit
platform              platform/foundation
core                  platform/foundation platform/net platform/image platform/media
storage               core
channels/request      core
channels/http         channels/request
channels/xmpp         channels/request
channels/sip          core
channels              channels/request
modules               storage channels
messaging             modules
ui                    messaging platform/uikit
ui/widgets            messaging platform/uikit
ui/keyboards          ui/widgets
ui/shell              ui/widgets ui/keyboards
ui/photos             ui/shell
ui/account            ui/shell ui/photos
ui/chat               ui/shell ui/photos
ui/contacts           ui/shell ui/photos
ui/personal           ui/shell ui/photos
infrastructure        messaging platform/host
app                   infrastructure ui
EOF
)

OUTSIDE='^(tests|bench|tools|cmake)/'

files=$(git ls-files --cached --others --exclude-standard '*.h' '*.hpp' '*.c' '*.cpp' |
  grep -Ev "$OUTSIDE" || true)
[[ -z "$files" ]] && exit 0

# One line per include, "<file> <included path>", and "<file> -" for each file.
includes=$(
  printf '%s -\n' $files
  awk '
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    line = $0
    sub(/^[^"]*"/, "", line)
    sub(/".*$/, "", line)
    print FILENAME, line
  }' $files
)

status=0
verdicts=$(printf '%s\n' "$includes" | awk -v table="$TABLE" '
  function under(path, k) {
    return path == k || index(path, k "/") == 1
  }
  function layerOf(path,    best, k) {
    best = ""
    for (k in allow) {
      if ((under(path, k) || index(path, k ".") == 1) && length(k) > length(best)) best = k
    }
    return best
  }
  BEGIN {
    n = split(table, rows, "\n")
    for (i = 1; i <= n; i++) {
      if (rows[i] ~ /^[ \t]*(#|$)/) continue
      m = split(rows[i], f, /[ \t]+/)
      lists[f[1]] = ""
      for (j = 2; j <= m; j++) {
        if (f[j] != "-") lists[f[1]] = lists[f[1]] " " f[j]
      }
    }
    for (k in lists) allow[k] = 1
    # What a layer lists brings what every entry at or under it lists.
    for (l in allow) {
      reach[l] = ""
      todo = lists[l]
      while (split(todo, items, " ") > 0) {
        item = items[1]
        sub(/^ *[^ ]+/, "", todo)
        if (index(reach[l] " ", " " item " ")) continue
        reach[l] = reach[l] " " item
        for (k in allow) {
          if (under(k, item)) todo = todo lists[k]
        }
      }
    }
  }
  function covered(l, d,    n, items, i) {
    if (d == l) return 1
    n = split(reach[l], items, " ")
    for (i = 1; i <= n; i++) {
      if (under(d, items[i])) return 1
    }
    return 0
  }
  {
    src = layerOf($1)
    if (src == "") {
      if ($2 == "-") print "error: " $1 " is in no layer; add its folder to scripts/check-layers.sh"
      next
    }
    if ($2 == "-") next
    dst = layerOf($2)
    if (dst == "" || !covered(src, dst)) {
      print "error: " $1 " (" src ") includes " $2 " (" (dst == "" ? "outside the layers" : dst) \
            "), which its layer may not use"
    }
  }')
if [[ -n "$verdicts" ]]; then
  printf '%s\n' "$verdicts" >&2
  status=1
fi

# A loop between files: a header and its source count as one unit.
loops=$(printf '%s\n' "$includes" | awk '
  {
    a = $1; b = $2
    sub(/\.[a-z]+$/, "", a); sub(/\.[a-z]+$/, "", b)
    if (a != b) print a, b
  }' | grep -v ' -$' | tsort 2>&1 >/dev/null || true)
if [[ -n "$loops" ]]; then
  echo "error: files include each other in a loop (a header and its source are one unit):" >&2
  printf '%s\n' "$loops" | awk '
    /input contains a loop/ { if (loop != "") print "  " loop; loop = ""; next }
    { sub(/^tsort: /, ""); loop = loop == "" ? $0 : loop " -> " $0 }
    END { if (loop != "") print "  " loop }' >&2
  status=1
fi

exit $status
