// The stanza codec: four families of converters (messages, message contents,
// requests, responses) between the system's records and XMPP stanzas. Each
// member registers itself from its own .cpp (CVX_REGISTER_*_CONVERTER); each
// family's shared composite asks its members in their declared order and takes
// the first answer. Composites are shared by every thread; members hold no
// state. Converters return fresh elements owned by the caller and only read
// the elements they are given.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/request/CVXRequest.h"
#include "channels/xmpp/CVXXMPPRequestCodec.h"
#include "channels/xmpp/XMPPElement.h"
#include "core/CVXMessage.h"

// Raised to the caller of a send when no converter encodes its message.
class XMPPElementConverterException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    static constexpr const char* kName = "XMPPElementConverterException";
};

// One member of a family: its class name, its place in the family's order
// (members are asked from low to high; ties by name) and how to make one.
template <class Protocol>
struct CVXConverterRegistration {
    std::string className;
    int order = 0;
    std::function<std::shared_ptr<Protocol>()> make;
};

// The process-wide registry of a family, filled before main() runs.
template <class Protocol>
class CVXConverterRegistry {
public:
    using Registration = CVXConverterRegistration<Protocol>;
    // Registering a class name again replaces its entry.
    static void add(Registration registration) {
        std::lock_guard lock(mutex());
        auto& list = entries();
        std::erase_if(list,
                      [&](const Registration& r) { return r.className == registration.className; });
        list.push_back(std::move(registration));
    }
    static std::vector<Registration> registrations() {
        std::lock_guard lock(mutex());
        return entries();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Registration>& entries() {
        static std::vector<Registration> list;
        return list;
    }
};

// The members a composite asks, in order, each made on first use and kept in
// a cache that may be emptied at any time (members are stateless).
template <class Protocol>
class CVXConverterMembers {
public:
    using Registration = CVXConverterRegistration<Protocol>;
    explicit CVXConverterMembers(std::vector<Registration> registrations);

    // Calls `call` on each member in order; the first non-null result wins.
    template <class F>
    auto first(F&& call) -> decltype(call(std::declval<Protocol&>())) {
        for (size_t i = 0; i < registrations_.size(); ++i) {
            auto member = instance(i);
            if (!member) {
                continue;
            }
            if (auto result = call(*member)) {
                return result;
            }
        }
        return {};
    }
    void purgeCache();
    std::vector<std::string> classNames() const;

private:
    std::shared_ptr<Protocol> instance(size_t index);
    std::vector<Registration> registrations_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Protocol>> cache_;
};

// Message family: chat messages, notices and broadcasts.
class CVXXMPPMessageConverter {
public:
    virtual ~CVXXMPPMessageConverter() = default;
    // The record a received stanza stands for; null when not this member's.
    virtual std::shared_ptr<CVXMessage> fromElement(const XMPPElementPtr& element) = 0;
    // The stanza of a message to send; null when not this member's.
    virtual XMPPElementPtr toElement(const std::shared_ptr<CVXMessage>& message) = 0;
    // The family's shared composite.
    static std::shared_ptr<CVXXMPPMessageConverter> defaultConverter();
};

// Content family: reads a content from the whole message stanza; writes a
// wrapper element "root" whose children go into the message stanza.
class CVXXMPPContentConverter {
public:
    virtual ~CVXXMPPContentConverter() = default;
    virtual std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr& message) = 0;
    virtual XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>& content) = 0;
    static std::shared_ptr<CVXXMPPContentConverter> defaultConverter();
};

// Request family: the stanza a request travels as.
class CVXXMPPRequestConverter {
public:
    virtual ~CVXXMPPRequestConverter() = default;
    virtual XMPPElementPtr toElement(const CVXRequestPtr& request) = 0;
    static std::shared_ptr<CVXXMPPRequestConverter> defaultConverter();
};

// Response family: the response a reply stanza stands for.
class CVXXMPPResponseConverter {
public:
    virtual ~CVXXMPPResponseConverter() = default;
    virtual CVXResponsePtr fromElement(const XMPPElementPtr& reply,
                                       const CVXRequestPtr& request) = 0;
    static std::shared_ptr<CVXXMPPResponseConverter> defaultConverter();
};

void registerMessageConverterClass(CVXConverterRegistration<CVXXMPPMessageConverter> r);
void registerContentConverterClass(CVXConverterRegistration<CVXXMPPContentConverter> r);
void registerRequestConverterClass(CVXConverterRegistration<CVXXMPPRequestConverter> r);
void registerResponseConverterClass(CVXConverterRegistration<CVXXMPPResponseConverter> r);

// The composites: each asks the members it was given (the family's registry
// for defaultConverter()) and adopts the family's protocol itself.
class CVXCompositeMessageConverter : public CVXXMPPMessageConverter {
public:
    explicit CVXCompositeMessageConverter(
        std::vector<CVXConverterRegistration<CVXXMPPMessageConverter>> members);
    std::shared_ptr<CVXMessage> fromElement(const XMPPElementPtr& element) override;
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessage>& message) override;
    CVXConverterMembers<CVXXMPPMessageConverter>& members() { return members_; }

private:
    CVXConverterMembers<CVXXMPPMessageConverter> members_;
};

class CVXCompositeContentConverter : public CVXXMPPContentConverter {
public:
    explicit CVXCompositeContentConverter(
        std::vector<CVXConverterRegistration<CVXXMPPContentConverter>> members);
    std::shared_ptr<CVXMessageContent> fromElement(const XMPPElementPtr& message) override;
    XMPPElementPtr toElement(const std::shared_ptr<CVXMessageContent>& content) override;
    CVXConverterMembers<CVXXMPPContentConverter>& members() { return members_; }

private:
    CVXConverterMembers<CVXXMPPContentConverter> members_;
};

class CVXCompositeRequestConverter : public CVXXMPPRequestConverter {
public:
    explicit CVXCompositeRequestConverter(
        std::vector<CVXConverterRegistration<CVXXMPPRequestConverter>> members);
    XMPPElementPtr toElement(const CVXRequestPtr& request) override;
    CVXConverterMembers<CVXXMPPRequestConverter>& members() { return members_; }

private:
    CVXConverterMembers<CVXXMPPRequestConverter> members_;
};

class CVXCompositeResponseConverter : public CVXXMPPResponseConverter {
public:
    explicit CVXCompositeResponseConverter(
        std::vector<CVXConverterRegistration<CVXXMPPResponseConverter>> members);
    CVXResponsePtr fromElement(const XMPPElementPtr& reply, const CVXRequestPtr& request) override;
    CVXConverterMembers<CVXXMPPResponseConverter>& members() { return members_; }

private:
    CVXConverterMembers<CVXXMPPResponseConverter> members_;
};

// The request channel's codec over the request and response families.
class CVXXMPPStanzaRequestCodec : public CVXXMPPRequestCodec {
public:
    XMPPElementPtr toElement(const CVXRequestPtr& request) override;
    CVXResponsePtr fromElement(const XMPPElementPtr& reply, const CVXRequestPtr& request) override;
};

// In a converter's own .cpp: registers the class with its family at load.
#define CVX_REGISTER_CONVERTER_(Function, Protocol, ClassName, Order)          \
    namespace {                                                                \
    const bool ClassName##Registered = [] {                                    \
        Function(CVXConverterRegistration<Protocol>{                           \
            #ClassName, Order, [] { return std::make_shared<ClassName>(); }}); \
        return true;                                                           \
    }();                                                                       \
    }
#define CVX_REGISTER_MESSAGE_CONVERTER(ClassName, Order)                                       \
    CVX_REGISTER_CONVERTER_(registerMessageConverterClass, CVXXMPPMessageConverter, ClassName, \
                            Order)
#define CVX_REGISTER_CONTENT_CONVERTER(ClassName, Order)                                       \
    CVX_REGISTER_CONVERTER_(registerContentConverterClass, CVXXMPPContentConverter, ClassName, \
                            Order)
#define CVX_REGISTER_REQUEST_CONVERTER(ClassName, Order)                                       \
    CVX_REGISTER_CONVERTER_(registerRequestConverterClass, CVXXMPPRequestConverter, ClassName, \
                            Order)
#define CVX_REGISTER_RESPONSE_CONVERTER(ClassName, Order)                                        \
    CVX_REGISTER_CONVERTER_(registerResponseConverterClass, CVXXMPPResponseConverter, ClassName, \
                            Order)
