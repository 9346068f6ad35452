// The emotions of chat texts: the table of the bundle's "NormalEmotions.plist"
// (emotion id to token, a word in square brackets), the token pattern, and the
// picture "emotion-<id>" of a token. One shared provider per process;
// thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ui/widgets/ZELEmotionProvider.h"

class CVXEmotionProvider : public ZELEmotionProvider {
public:
    // Made once, by whichever thread asks first, and kept for the process.
    static const std::shared_ptr<CVXEmotionProvider>& sharedProvider();
    CVXEmotionProvider();

    // The table: id to token. Entries whose key is not a decimal id or whose
    // value is not a token are left out, so a broken table shows fewer
    // emotions, never a wrong one.
    static std::map<int, std::string> loadNormalEmotions();
    const std::map<int, std::string>& normalEmotions() const { return normalEmotions_; }

    std::shared_ptr<const platform::foundation::RegularExpression> emotionRegularExpression()
        override;
    // The picture of the emotion whose token is exactly `key`; null for a
    // token the table does not have.
    std::shared_ptr<platform::graphics::Image> emotionImageForKey(const std::string& key) override;
    // The picture "emotion-<id>", read once; null when the bundle has none.
    std::shared_ptr<platform::graphics::Image> imageForEmotionId(int id);

    static constexpr const char* kTokenPattern = R"(\[\w+\])";

private:
    const std::map<int, std::string> normalEmotions_;
    std::map<std::string, int, std::less<>> idForToken_;
    std::once_flag once_;
    std::shared_ptr<const platform::foundation::RegularExpression> regularExpression_;
    std::mutex mutex_;
    std::map<int, std::shared_ptr<platform::graphics::Image>> images_;
};
