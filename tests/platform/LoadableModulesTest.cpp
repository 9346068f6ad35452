#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/device/QRCode.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/media/PulseAudioBackend.h"
#include "platform/media/SpeechSynthesizer.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpDate.h"
#include "tests/support/MappedLibraries.h"

namespace {

using testsupport::mapsLibrary;

// The HTTP, sound server, speech and barcode libraries are not mapped before
// their first use, and each works through its module once used.
TEST(LoadableModules, TheHttpSoundSpeechAndBarcodeLibrariesComeWithTheirFirstUse) {
    EXPECT_FALSE(mapsLibrary("libcurl"));
    EXPECT_FALSE(mapsLibrary("libpulse"));
    EXPECT_FALSE(mapsLibrary("libespeak-ng"));
    EXPECT_FALSE(mapsLibrary("libZXing"));
    EXPECT_FALSE(platform::media::PulseAudioBackend::moduleLoaded());
    EXPECT_FALSE(platform::media::EspeakEngine::moduleLoaded());
    EXPECT_FALSE(platform::device::qrCodeModuleLoaded());

    // No server there: the answers are still the libraries' own.
    platform::net::HttpRequest request;
    request.url = "http://127.0.0.1:1/";
    auto result = platform::net::HttpClient::perform(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode, platform::net::kHttpErrorCannotConnect) << result.errorDescription;
    EXPECT_TRUE(mapsLibrary("libcurl"));
    EXPECT_EQ(platform::net::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);

    std::string error;
    EXPECT_FALSE(platform::media::PulseAudioBackend::connect(
        "unix:/nonexistent/native", std::chrono::milliseconds(500), error));
    EXPECT_NE(error.find("no sound server answers"), std::string::npos) << error;
    EXPECT_TRUE(platform::media::PulseAudioBackend::moduleLoaded());
    EXPECT_TRUE(mapsLibrary("libpulse"));

    auto code = platform::device::encodeQRCode("corvex.user://10000002@ship.local", 200);
    ASSERT_TRUE(code);
    EXPECT_EQ(platform::device::decodeQRCode(*code), "corvex.user://10000002@ship.local");
    EXPECT_TRUE(platform::device::qrCodeModuleLoaded());
    EXPECT_TRUE(mapsLibrary("libZXing"));

    auto speech = platform::media::EspeakEngine::shared();
    ASSERT_TRUE(speech);
    EXPECT_GT(speech->sampleRate(), 0);
    EXPECT_TRUE(platform::media::EspeakEngine::moduleLoaded());
    EXPECT_TRUE(mapsLibrary("libespeak-ng"));
}

// Work that waits for the start runs once, when the start lets it go, and
// later work at once.
TEST(LoadableModules, WorkHeldByTheStartRunsOnceWhenReleased) {
    int ran = 0;
    platform::foundation::holdModuleLoads();
    platform::foundation::whenStarted([&] { ++ran; });
    platform::foundation::whenStarted([&] { ran += 10; });
    EXPECT_EQ(ran, 0);
    platform::foundation::releaseModuleLoads();
    EXPECT_EQ(ran, 11);
    platform::foundation::releaseModuleLoads();
    EXPECT_EQ(ran, 11);
    platform::foundation::whenStarted([&] { ++ran; });
    EXPECT_EQ(ran, 12);
}

}  // namespace
