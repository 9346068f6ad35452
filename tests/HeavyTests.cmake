# Read by ctest after the discovered cases are defined. The cases of these
# suites start a whole local ship (XMPP server, SIP registrar, REST peer),
# several SIP phones beside a registrar, a web engine, the application in
# its window, or a second test program under the sanitizers (the store crash
# test), and keep about two processors busy: ctest counts them as two and
# runs fewer of them at once, where eight of them side by side would each
# wait for a processor most of the time. They wait on what they look for,
# never on time, so a busy machine slows them down without failing them.
set(corvex_heavy_suites
    AccountScreens AppDelegateShipTest AuthorizationTest CorvexInfrastructureTest CorvexManagerAppRequestsTest
    ChatRowsShip ChatShipTest ConversationShipTest CruiseModulesTest CVXGroupShipTest CVXStoreCrashTest FriendsShipTest
    InitializationTest LoginPipelineTest MessagesShipTest MessagingShipTest PublicManagerTest Registration ScheduleManagerTest
    SettingsShipTest SIPCallOutcomeTest SIPCallTest SIPExitWhileRingingTest SIPMuteTest
    SIPRingingTimeoutTest WindowHost WindowLogin XMPPStreamFrozenServerTest KeepAliveShip
    PhotoShipTest ChatCellsShip CallTabShipTest ProfileScreens GroupStartShip QRScanShip
    CruiseUsersShip AutoLoginShip ChatInfoShip ReceiverKilledShipTest
    WebBridgeWindow)
list(JOIN corvex_heavy_suites "|" corvex_heavy_pattern)
foreach(test IN LISTS corvex_platform_tests_TESTS corvex_core_tests_TESTS corvex_channels_tests_TESTS
                      corvex_modules_tests_TESTS corvex_ui_tests_TESTS
                      corvex_tsan_tests_TESTS)
  # A cost makes ctest start a case earlier when it has no timings of its
  # own yet (a fresh clone): the longest ones first, so that the run does not
  # end waiting on a minute-long case started last.
  if(test MATCHES "^([^/.]*/)?(${corvex_heavy_pattern})\\.")
    set_tests_properties("${test}" PROPERTIES PROCESSORS 2 COST 10)
  endif()
  # A person's walk in the window: a login and one part of the application,
  # slowed down by a busy machine rather than failed.
  if(test MATCHES "^([^/.]*/)?WindowLogin\\.")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 420 COST 60)
  endif()
endforeach()

# The web view cases load the browser's module, and the loadable modules'
# case the sound server's, speech and barcode modules, whose libraries'
# threads keep thread-local blocks the loader allocated at run time; the leak
# checker's walk of those crashes (a fault of the checker, not of the
# program), so it leaves threads' local storage out of its roots there. That
# can only make it report more, never hide a leak.
foreach(test IN LISTS corvex_platform_tests_TESTS corvex_core_tests_TESTS corvex_channels_tests_TESTS
                      corvex_modules_tests_TESTS corvex_ui_tests_TESTS)
  if(test MATCHES "^(WindowHost\\.AWebView|WebBridgeWindow\\.|LoadableModules\\.TheHttp)")
    set_tests_properties("${test}" PROPERTIES ENVIRONMENT "LSAN_OPTIONS=use_tls=0")
  endif()
endforeach()
