#include "messaging/filters/CVXCensorWordFilter.h"

#include "channels/request/CVXRequest.h"
#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXRequestTypeCode.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXMessage.h"
#include "platform/foundation/Bundle.h"

CVX_REGISTER_MODULE(CVXCensorWordFilter)

namespace {
constexpr const char* kPlaceholder = "**";
}

void CVXCensorWordFilter::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    std::weak_ptr<CVXCensorWordFilter> weak = weak_from_this();
    if (auto lifecycle = container.accountLifecycle()) {
        lifecycle->registerInitializationHandler(
            [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                if (auto self = weak.lock()) {
                    self->synchronizeCensorWords();
                }
            },
            platform::foundation::localizedString("STR_INITIAL_CENSOR_WORD"));
        lifecycle->registerFinalizationHandler(
            [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                auto self = weak.lock();
                if (auto filter = self ? self->p_filter() : nullptr) {
                    filter->removeAllFilterWords();
                }
            },
            platform::foundation::localizedString("STR_FINALIZE_CENSOR_WORD"));
    }
    container.installMessageInterceptor(shared_from_this());
}

void CVXCensorWordFilter::teardownWithContainer(CVXModuleContainer& container) {
    container.uninstallMessageInterceptor(shared_from_this());
    CVXModule::teardownWithContainer(container);
}

std::shared_ptr<DFAFilter> CVXCensorWordFilter::p_filter() const {
    std::lock_guard lock(mutex_);
    return dfaFilter;
}

void CVXCensorWordFilter::p_setFilter(std::shared_ptr<DFAFilter> filter) {
    std::lock_guard lock(mutex_);
    dfaFilter = std::move(filter);
}

void CVXCensorWordFilter::synchronizeCensorWords() {
    auto channel = requestChannel.lock();
    if (!channel) {
        return;
    }
    std::weak_ptr<CVXCensorWordFilter> weak = weak_from_this();
    channel->postRequest(CVXRequest::requestWithTypeCode(CVXRequestTypeCensorWordQueryList),
                         [weak](CVXResponsePtr response) {
                             auto self = weak.lock();
                             if (!self) {
                                 return;
                             }
                             std::vector<std::string> words;
                             if (response && !response->status().isError()) {
                                 const CVXValue& objects = response->body()->property("objects");
                                 if (objects.isList()) {
                                     for (const auto& word : objects.asList()) {
                                         // Only texts are words; anything else in the list
                                         // would mask what nobody listed.
                                         if (word.isString()) {
                                             words.push_back(word.toString());
                                         }
                                     }
                                 }
                             }
                             // The matcher is built before it is installed, off every sender's way.
                             self->p_setFilter(std::make_shared<DFAFilter>(std::move(words)));
                         });
}

void CVXCensorWordFilter::interceptSentMessage(const CVXMessagePtr& message, bool&) {
    if (!message || message->type() != kCVXMessageTypeChat) {
        return;
    }
    auto content = std::static_pointer_cast<CVXChatMessage>(message)->content();
    auto text = std::dynamic_pointer_cast<CVXTextContent>(content);
    auto filter = p_filter();
    if (!text || !filter) {
        return;
    }
    std::string body = text->body();
    filter->filterString(body, kPlaceholder);
    text->setBody(std::move(body));
}
