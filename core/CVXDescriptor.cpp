/*
 * Builds the display data of a target on demand and keeps it in the shared cache. A lookup tries
 * the cache first, then asks the provider registered for the type and stores the result.
 * registerProvider hands back an updater; calling it empties the cache entry and publishes an
 * event, so the next lookup builds anew. The facade's mutex guards the provider map and the
 * default pictures.
 */
#include "core/CVXDescriptor.h"

#include "core/CVXCache.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "platform/foundation/Bundle.h"

void CVXDescriptorInnerUpdater::updateForIdentifier(std::string_view identifier,
                                                    std::string_view key, const CVXValue& value) {
    if (identifier.empty() || key.empty()) {
        return;
    }
    // The entry goes before the event does, so a subscriber that looks the descriptor up on the
    // event gets one built anew. Lookups must form the same key, or the stale descriptor would
    // stay.
    CVXCache::defaultCache().setObject(
        CVXValue(), CVXDescriptorFacade::cacheKeyForDescriptorType(descriptorType, identifier));
    CVXValue argument = CVXValue::map({{"type", static_cast<uint64_t>(descriptorType)},
                                       {"identifier", std::string(identifier)},
                                       {"property", std::string(key)}});
    argument.set("value", value);
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::DescriptorUpdated, argument);
}

std::shared_ptr<CVXDescriptorFacade> CVXDescriptorFacade::facade() {
    // Never destroyed: lookups may come from queues still running at exit.
    static auto* facade = new std::shared_ptr<CVXDescriptorFacade>(new CVXDescriptorFacade());
    return *facade;
}

// Type 7 with identifier "a@b" gives "descriptor.7.a@b".
std::string CVXDescriptorFacade::cacheKeyForDescriptorType(CVXFourCC type,
                                                           std::string_view identifier) {
    return "descriptor." + std::to_string(type) + "." + std::string(identifier);
}

std::shared_ptr<CVXDescriptorUpdater> CVXDescriptorFacade::registerProvider(
    std::shared_ptr<CVXDescriptorProvider> provider, CVXFourCC type) {
    if (type == 0 || !provider) {
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        descriptorProviders[type] = std::move(provider);
    }
    // The updater holds the type, not the provider, so one handed out earlier keeps working after
    // the type's provider is replaced.
    return std::make_shared<CVXDescriptorInnerUpdater>(type, weak_from_this());
}

void CVXDescriptorFacade::removeAllProviders() {
    // Declared before the lock, so it is destroyed after the unlock: provider destructors set off
    // here run without the mutex.
    std::map<CVXFourCC, std::shared_ptr<CVXDescriptorProvider>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(descriptorProviders);
}

std::shared_ptr<CVXDescriptor> CVXDescriptorFacade::descriptorForType(
    CVXFourCC type, const std::optional<std::string>& identifier) {
    if (type == 0 || !identifier || identifier->empty()) {
        return nullptr;
    }
    const std::string key = cacheKeyForDescriptorType(type, *identifier);
    if (auto cached =
            CVXCache::defaultCache().objectForKeyedSubscript(key).object<CVXDescriptor>()) {
        return cached;
    }
    std::shared_ptr<CVXDescriptorProvider> provider;
    {
        std::lock_guard lock(mutex_);
        auto it = descriptorProviders.find(type);
        if (it == descriptorProviders.end()) {
            return nullptr;
        }
        // The copy keeps the provider alive through the calls below even if it is replaced or
        // removed meanwhile.
        provider = it->second;
    }
    // Providers read stores and files: they run without the facade's lock.
    const std::string& id = *identifier;
    auto name = provider->nameForIdentifier(id);
    auto nickname = provider->nicknameForIdentifier(id);
    auto realname = provider->realnameForIdentifier(id);
    auto pinyinname = provider->pinyinnameForIdentifier(id);
    CVXImageRef avatar = provider->avatarForIdentifier(id);
    if (!avatar) {
        std::unique_lock lock(mutex_);
        auto it = defaultAvatarImages.find(type);
        if (it != defaultAvatarImages.end()) {
            avatar = it->second;
        } else {
            // defaultAvatar runs unlocked like the other provider calls. A null answer is not
            // stored, so the next build that lacks a picture asks again.
            lock.unlock();
            CVXImageRef fallback = provider->defaultAvatar();
            lock.lock();
            if (fallback) {
                // Another thread may have stored one meanwhile: the first stays.
                avatar = defaultAvatarImages.emplace(type, std::move(fallback)).first->second;
            }
        }
    }
    auto descriptor =
        std::make_shared<CVXDescriptor>(std::move(name), std::move(nickname), std::move(realname),
                                        std::move(pinyinname), std::move(avatar));
    CVXCache::defaultCache().setObject(CVXValue(descriptor), key);
    return descriptor;
}

CVXImageRef CVXBundleImage(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, CVXImageRef, std::less<>> images;
    // Held through the file read, so threads asking for the same name at once load it a single
    // time. A failed load is not remembered and is tried again on the next call.
    std::lock_guard lock(mutex);
    if (auto it = images.find(name); it != images.end()) {
        return it->second;
    }
    auto path = platform::foundation::pathForResource(name, "png");
    CVXImageRef image = path ? platform::image::Image::fromFile(*path) : nullptr;
    if (image) {
        images.emplace(std::string(name), image);
    }
    return image;
}
