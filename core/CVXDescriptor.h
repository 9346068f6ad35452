#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/CVXFourCC.h"
#include "platform/image/Image.h"
#include "value/CVXValue.h"

// A picture as the descriptors hand it around.
using CVXImageRef = std::shared_ptr<platform::image::Image>;

// A picture of the application's resources by name (a PNG file), read once
// and then shared; null when the resources have none of that name.
CVXImageRef CVXBundleImage(std::string_view name);

// The display data of one target: name, the person's names and the picture.
class CVXDescriptor : public CVXObject {
public:
    CVXDescriptor(std::optional<std::string> name, std::optional<std::string> nickname,
                  std::optional<std::string> realname, std::optional<std::string> pinyinname,
                  CVXImageRef avatar)
        : name_(std::move(name)),
          nickname_(std::move(nickname)),
          realname_(std::move(realname)),
          pinyinname_(std::move(pinyinname)),
          avatar_(std::move(avatar)) {}

    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& nickname() const { return nickname_; }
    const std::optional<std::string>& realname() const { return realname_; }
    const std::optional<std::string>& pinyinname() const { return pinyinname_; }
    const CVXImageRef& avatar() const { return avatar_; }

private:
    const std::optional<std::string> name_;
    const std::optional<std::string> nickname_;
    const std::optional<std::string> realname_;
    const std::optional<std::string> pinyinname_;
    const CVXImageRef avatar_;
};

// What the module owning a target kind answers about its identifiers. Called
// from any queue. The three optional texts answer nothing unless overridden.
class CVXDescriptorProvider {
public:
    virtual ~CVXDescriptorProvider() = default;
    virtual std::optional<std::string> nameForIdentifier(const std::string& identifier) = 0;
    virtual CVXImageRef avatarForIdentifier(const std::string& identifier) = 0;
    virtual CVXImageRef defaultAvatar() = 0;
    virtual std::optional<std::string> nicknameForIdentifier(const std::string&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> realnameForIdentifier(const std::string&) {
        return std::nullopt;
    }
    virtual std::optional<std::string> pinyinnameForIdentifier(const std::string&) {
        return std::nullopt;
    }
};

// How a kind's owner says that something shown for an identifier changed.
class CVXDescriptorUpdater {
public:
    virtual ~CVXDescriptorUpdater() = default;
    // An empty identifier or key does nothing; a null value is left out of
    // the announcement.
    virtual void updateForIdentifier(std::string_view identifier, std::string_view key,
                                     const CVXValue& value) = 0;
};

class CVXDescriptorFacade;

// The updater of one kind: drops the cached descriptor and announces
// "event.descriptor.updated" with "type", "identifier", "property", "value".
class CVXDescriptorInnerUpdater : public CVXDescriptorUpdater {
public:
    CVXDescriptorInnerUpdater(CVXFourCC type, std::weak_ptr<CVXDescriptorFacade> facade)
        : descriptorType(type), descriptorFacade(std::move(facade)) {}
    void updateForIdentifier(std::string_view identifier, std::string_view key,
                             const CVXValue& value) override;

private:
    CVXFourCC descriptorType;
    std::weak_ptr<CVXDescriptorFacade> descriptorFacade;
};

// Builds descriptors through the provider registered for each kind and keeps
// them in the shared cache until an updater drops them. One per process;
// every operation is safe from any thread.
class CVXDescriptorFacade : public std::enable_shared_from_this<CVXDescriptorFacade> {
public:
    static std::shared_ptr<CVXDescriptorFacade> facade();
    // "descriptor.", the kind as an unsigned decimal, ".", the identifier.
    static std::string cacheKeyForDescriptorType(CVXFourCC type, std::string_view identifier);

    // Replaces the kind's provider. Null (and nothing stored) for kind 0 or
    // no provider.
    std::shared_ptr<CVXDescriptorUpdater> registerProvider(
        std::shared_ptr<CVXDescriptorProvider> provider, CVXFourCC type);
    // Cached descriptors and default pictures stay.
    void removeAllProviders();
    // Null for kind 0, no identifier or a kind without provider.
    std::shared_ptr<CVXDescriptor> descriptorForType(CVXFourCC type,
                                                     const std::optional<std::string>& identifier);

private:
    CVXDescriptorFacade() = default;

    std::mutex mutex_;
    std::map<CVXFourCC, std::shared_ptr<CVXDescriptorProvider>> descriptorProviders;
    std::map<CVXFourCC, CVXImageRef> defaultAvatarImages;
};
