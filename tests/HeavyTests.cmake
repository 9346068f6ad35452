# Read by ctest after the discovered cases are defined. The cases of these
# suites start a whole local ship (XMPP server, SIP registrar, REST peer),
# several SIP phones beside a registrar, a web engine, the application in
# its window, or a second test program under the sanitizers (the store crash
# test), and keep two to three processors busy: ctest counts them as three
# and runs fewer of them at once, where eight of them side by side would each
# wait for a processor most of the time.
set(corvex_heavy_suites
    AccountScreens AppDelegateShipTest AuthorizationTest CorvexInfrastructureTest CorvexManagerAppRequestsTest
    ChatRowsShip ChatShipTest ConversationShipTest CruiseModulesTest CVXGroupShipTest CVXStoreCrashTest FriendsShipTest
    InitializationTest LoginPipelineTest MessagesShipTest MessagingShipTest PublicManagerTest Registration ScheduleManagerTest
    SettingsShipTest SIPCallOutcomeTest SIPCallTest SIPExitWhileRingingTest SIPMuteTest
    SIPRingingTimeoutTest WindowHost WindowLogin XMPPStreamFrozenServerTest KeepAliveShip
    PhotoShipTest ChatCellsShip CallTabShipTest ProfileScreens GroupStartShip QRScanShip
    CruiseUsersShip)
list(JOIN corvex_heavy_suites "|" corvex_heavy_pattern)
foreach(test IN LISTS corvex_platform_tests_TESTS corvex_core_tests_TESTS corvex_channels_tests_TESTS
                      corvex_modules_tests_TESTS corvex_ui_tests_TESTS)
  if(test MATCHES "^([^/.]*/)?(${corvex_heavy_pattern})\\.")
    set_tests_properties("${test}" PROPERTIES PROCESSORS 3)
  endif()
  # The person's walk through every screen in the window.
  if(test MATCHES "^([^/.]*/)?WindowLogin\\.APassengerLogsIn")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 420)
  endif()
endforeach()

# The web view case loads the browser's module, whose libraries' threads keep
# thread-local blocks the loader allocated at run time; the leak checker's
# walk of those crashes (a fault of the checker, not of the program), so it
# leaves threads' local storage out of its roots there. That can only make
# it report more, never hide a leak.
foreach(test IN LISTS corvex_platform_tests_TESTS corvex_core_tests_TESTS corvex_channels_tests_TESTS
                      corvex_modules_tests_TESTS corvex_ui_tests_TESTS)
  if(test MATCHES "^WindowHost\\.AWebView")
    set_tests_properties("${test}" PROPERTIES ENVIRONMENT "LSAN_OPTIONS=use_tls=0")
  endif()
endforeach()
