#!/usr/bin/env bash
# Builds the test program with ThreadSanitizer (tsan preset) and runs the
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
cmake --build --preset tsan --target corvex_platform_tests corvex_core_tests corvex_channels_tests \
  corvex_modules_tests corvex_ship_rest_peer
ctest --preset tsan -j "$(nproc)" -R "$pattern" "$@"
