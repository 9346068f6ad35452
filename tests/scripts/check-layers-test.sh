#!/usr/bin/env bash
# Runs the layer check over one small tree of its own. Each case is a few
# files ("file:path it includes", or "file:-" for a file that includes
# nothing) and whether the check must refuse the first file of the case.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
git -C "$tree" init -q

names=()
expects=()
firsts=()
add_case() {
  local name=$1 expect=$2
  shift 2
  names+=("$name")
  expects+=("$expect")
  firsts+=("${1%%:*}")
  for pair in "$@"; do
    local file=${pair%%:*} inc=${pair#*:}
    mkdir -p "$tree/$(dirname "$file")"
    touch "$tree/$file"
    [[ "$inc" == "-" ]] || echo "#include \"$inc\"" >>"$tree/$file"
  done
}

add_case downward pass core/Down.h:platform/foundation/Down.h platform/foundation/Down.h:-
add_case upward fail platform/foundation/Up.h:core/Up.h core/Up.h:-
add_case value-below-platform pass platform/dispatch/Q.h:value/CVXValue.h value/CVXValue.h:-
add_case value-uses-core fail value/CVXValue.cpp:core/Used.h core/Used.h:-
add_case channels-sideways fail channels/http/H.cpp:channels/xmpp/X.h channels/xmpp/X.h:-
add_case channel-on-request pass channels/xmpp/X.cpp:channels/request/R.h channels/request/R.h:-
add_case storage-beside-channels fail storage/S.cpp:channels/request/R.h
add_case channels-beside-storage fail channels/sip/P.cpp:storage/S.h storage/S.h:-
add_case modules-on-both pass modules/M.cpp:storage/S.h modules/M.cpp:channels/sip/P.h \
  channels/sip/P.h:-
add_case new-channel-folder pass channels/rtc/T.cpp:channels/request/R.h
add_case screen-on-messaging pass ui/chat/C.cpp:messaging/voice/V.h messaging/voice/V.h:-
add_case messaging-on-screen fail messaging/M.cpp:ui/chat/C.h ui/chat/C.h:-
add_case uikit-on-graphics pass platform/uikit/V.cpp:platform/graphics/G.h platform/graphics/G.h:-
add_case graphics-on-uikit fail platform/graphics/Paint.cpp:platform/uikit/Button.h \
  platform/uikit/Button.h:-
add_case modules-on-uikit fail modules/Draws.cpp:platform/uikit/Button.h
add_case messaging-on-graphics fail messaging/Paint.cpp:platform/graphics/G.h
add_case core-on-host fail core/Window.cpp:platform/host/H.h platform/host/H.h:-
add_case modules-on-image pass modules/Pic.cpp:platform/image/I.h platform/image/I.h:-
add_case infrastructure-on-host pass infrastructure/W.cpp:platform/host/H.h
add_case shell-on-account fail ui/shell/S.cpp:ui/account/A.h ui/account/A.h:-
add_case account-on-shell pass ui/account/L.cpp:ui/shell/R.h ui/shell/R.h:-
add_case account-on-bottom-floor pass ui/account/G.cpp:ui/widgets/W.h ui/account/G.cpp:ui/keyboards/K.h \
  ui/widgets/W.h:- ui/keyboards/K.h:-
add_case feature-on-feature fail ui/account/F.cpp:ui/chat/C.h
add_case widgets-on-shell fail ui/widgets/B.cpp:ui/shell/R.h
add_case chat-on-photos pass ui/chat/P.cpp:ui/photos/L.h ui/photos/L.h:ui/shell/R.h
add_case photos-on-chat fail ui/photos/Q.cpp:ui/chat/C.h
add_case shell-on-photos fail ui/shell/T.cpp:ui/photos/L.h
add_case layer-on-tests fail core/T.cpp:tests/support/T.h tests/support/T.h:-
add_case folder-outside-table fail gadgets/G.cpp:-
add_case tests-outside-layers pass tests/core/ATest.cpp:app/X.h app/X.h:-
add_case file-loop fail core/LoopA.h:core/LoopB.h core/LoopB.cpp:core/LoopA.h core/LoopB.h:-
add_case header-chain pass core/ChainA.h:core/ChainB.h core/ChainB.h:core/ChainC.h core/ChainC.h:-

rc=0
bash "$check" "$tree" 2>"$tree/errors" || rc=$?
if ((rc == 0)); then
  echo "FAIL: the check passed a tree with faults in it" >&2
  exit 1
fi

failures=0
for i in "${!names[@]}"; do
  file=${firsts[$i]}
  unit=${file%.*}
  got=pass
  if grep -q "^error: $file " "$tree/errors" || grep -Eq "(^| )$unit( |$)" "$tree/errors"; then
    got=fail
  fi
  if [[ "$got" != "${expects[$i]}" ]]; then
    echo "FAIL ${names[$i]}: expected ${expects[$i]}, got $got" >&2
    failures=$((failures + 1))
  fi
done
if ((failures > 0)); then
  sed 's/^/    /' "$tree/errors" >&2
  exit 1
fi
echo "every case as expected"
