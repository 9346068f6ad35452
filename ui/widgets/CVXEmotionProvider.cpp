/*
 * Loads the emotion table at construction and answers picture requests through it, from token to
 * id and from id to picture. The table and its reverse index are not written after the
 * constructor, so they are read without a lock. The picture cache changes during lookups and is
 * guarded by mutex_, while the pattern is compiled on first use.
 */
#include "ui/widgets/CVXEmotionProvider.h"

#include <charconv>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

const std::shared_ptr<CVXEmotionProvider>& CVXEmotionProvider::sharedProvider() {
    static const std::shared_ptr<CVXEmotionProvider> shared =
        std::make_shared<CVXEmotionProvider>();
    return shared;
}

std::map<int, std::string> CVXEmotionProvider::loadNormalEmotions() {
    std::map<int, std::string> table;
    auto path = platform::foundation::pathForResource("NormalEmotions", "plist");
    if (!path) {
        return table;
    }
    auto plist = platform::foundation::propertyListWithContentsOfFile(*path);
    if (!plist || !plist->isMap()) {
        return table;
    }
    for (const auto& [key, value] : plist->asMap()) {
        int id = -1;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
        // Writing the number back must give the same key, so "07" and "-0" are refused along with
        // "7a". Two spellings can therefore never compete for one id.
        bool decimal = ec == std::errc() && end == key.data() + key.size() && id >= 0 &&
                       std::to_string(id) == key;
        if (decimal && value.isString() &&
            platform::foundation::wholeMatch(kTokenPattern, value.toString())) {
            table.emplace(id, value.toString());
        }
    }
    return table;
}

CVXEmotionProvider::CVXEmotionProvider() : normalEmotions_(loadNormalEmotions()) {
    // The first id of a token wins, as a search of the table in id order finds it.
    for (const auto& [id, token] : normalEmotions_) {
        idForToken_.emplace(token, id);
    }
}

std::shared_ptr<const platform::foundation::RegularExpression>
CVXEmotionProvider::emotionRegularExpression() {
    std::call_once(once_, [this] {
        regularExpression_ = platform::foundation::RegularExpression::create(kTokenPattern);
    });
    return regularExpression_;
}

std::shared_ptr<platform::graphics::Image> CVXEmotionProvider::emotionImageForKey(
    const std::string& key) {
    auto found = idForToken_.find(key);
    return found == idForToken_.end() ? nullptr : imageForEmotionId(found->second);
}

std::shared_ptr<platform::graphics::Image> CVXEmotionProvider::imageForEmotionId(int id) {
    std::lock_guard guard(mutex_);
    // The slot is made before the picture is looked up, so a null result is remembered too and not
    // looked up again. The lock is held throughout, which keeps two threads from loading the same
    // id.
    auto [it, added] = images_.try_emplace(id);
    if (added) {
        it->second = platform::graphics::Image::named("emotion-" + std::to_string(id));
    }
    return it->second;
}
