#!/usr/bin/env bash
# Builds the thread-sanitizer test program (tsan preset) and runs the
# suites whose work crosses threads: the dispatch queues, the event bus, the
# message and request channels, messaging and the conversations, and the ship
# scenarios that chat between two passengers. Any race report fails the run
# (TSAN_OPTIONS in the preset: halt_on_error, tests/tsan.supp).
# Usage: scripts/tsan.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

suites=(
  # dispatch
  CVXDispatch CVXQueueChecks CVXSemaphore Dispatch OperationQueueTest TaskRunner
  MergedTaskQueue MergedTaskQueueTest
  # the event bus
  CVXEventBus
  # the channels
  InterceptedMessageChannelTest MessageChannelDelegatesTest XMPPMessageChannelTest
  MessageChannelProsodyTest XMPPStreamTest XMPPStreamFakeServerTest XMPPStreamProsodyTest
  CVXInterceptedRequestChannel CVXAggregateRequestChannel
  # messaging and the conversations
  CVXMessageArchiverTest CVXMessagerTest CVXMessageHistorTest CVXConversationManagerTest
  CVXConversationActivationTest FriendModulesTest
  # the ship scenarios
  MessagingShipTest ConversationShipTest
)
pattern="^($(IFS='|'; echo "${suites[*]}"))\\."

cmake --preset tsan >/dev/null
# One program holds these suites' files (tests/CMakeLists.txt): a suite named
# here and missing there would pass by running nothing.
cmake --build --preset tsan --target corvex_tsan_tests corvex_ship_rest_peer
listed=$(ctest --test-dir build/tsan -N)
for suite in "${suites[@]}"; do
  if ! grep -qE "Test +#[0-9]+: $suite\\." <<<"$listed"; then
    echo "tsan.sh: no case of $suite in the thread-sanitizer program" >&2
    exit 1
  fi
done
ctest --preset tsan -j "$(nproc)" -R "$pattern" "$@"
