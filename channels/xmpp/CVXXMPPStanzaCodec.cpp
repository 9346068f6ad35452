/*
 * Answers conversion calls by asking a family's converters in a fixed order and taking the first
 * non-null result. A registration goes from a register function into the family's registry; the
 * first defaultConverter() call copies that list into a composite, which does not see later
 * additions. The composite's member list drops entries it cannot use, sorts the rest and makes
 * converters on demand. The request codec at the end puts the request and response composites
 * behind the channel's interface.
 */
#include "channels/xmpp/CVXXMPPStanzaCodec.h"

#include <algorithm>

template <class Protocol>
CVXConverterMembers<Protocol>::CVXConverterMembers(std::vector<Registration> registrations)
    : registrations_(std::move(registrations)) {
    // An entry without a factory must go: calling an empty std::function in instance() would
    // throw.
    std::erase_if(registrations_, [](const Registration& r) { return !r.make; });
    std::sort(registrations_.begin(), registrations_.end(),
              [](const Registration& a, const Registration& b) {
                  // Static initialisers in different .cpp files run in no set order, so equal
                  // orders are settled by name to keep the result stable. Entries (5, B), (5, A),
                  // (1, C) are asked as C, A, B.
                  return a.order != b.order ? a.order < b.order : a.className < b.className;
              });
    // Sized after the erase and the sort, so slot i belongs to registrations_[i]; neither vector
    // changes length afterwards.
    cache_.resize(registrations_.size());
}

// Returns the member at an index below registrations_.size(), making it when its slot is empty. A
// factory that returns null leaves the slot empty: first() skips that member, and the next call
// tries the factory again.
template <class Protocol>
std::shared_ptr<Protocol> CVXConverterMembers<Protocol>::instance(size_t index) {
    {
        std::lock_guard lock(mutex_);
        if (cache_[index]) {
            return cache_[index];
        }
    }
    // Made outside the lock: two threads may both make one; either is fine.
    auto made = registrations_[index].make();
    std::lock_guard lock(mutex_);
    // Another thread may have filled the slot since the first check; its instance is then kept and
    // this one dropped.
    if (!cache_[index]) {
        cache_[index] = made;
    }
    // The pointer is copied before the lock is released, so a purge on another thread cannot empty
    // the slot first.
    return cache_[index];
}

// Empties the slots but keeps their number, so indexes stay valid. A converter in the middle of a
// call lives on, since first() holds its own pointer.
template <class Protocol>
void CVXConverterMembers<Protocol>::purgeCache() {
    std::lock_guard lock(mutex_);
    std::fill(cache_.begin(), cache_.end(), nullptr);
}

template <class Protocol>
std::vector<std::string> CVXConverterMembers<Protocol>::classNames() const {
    std::vector<std::string> names;
    for (const auto& r : registrations_) {
        names.push_back(r.className);
    }
    return names;
}

// The member functions are defined in this .cpp, so other files can link to them only for the
// protocols instantiated here; a new family needs its own line.
template class CVXConverterMembers<CVXXMPPMessageConverter>;
template class CVXConverterMembers<CVXXMPPContentConverter>;
template class CVXConverterMembers<CVXXMPPRequestConverter>;
template class CVXConverterMembers<CVXXMPPResponseConverter>;

// May run during static initialisation: the registry's list and mutex are function-local statics,
// made on first use.
void registerMessageConverterClass(CVXConverterRegistration<CVXXMPPMessageConverter> r) {
    CVXConverterRegistry<CVXXMPPMessageConverter>::add(std::move(r));
}
void registerContentConverterClass(CVXConverterRegistration<CVXXMPPContentConverter> r) {
    CVXConverterRegistry<CVXXMPPContentConverter>::add(std::move(r));
}
void registerRequestConverterClass(CVXConverterRegistration<CVXXMPPRequestConverter> r) {
    CVXConverterRegistry<CVXXMPPRequestConverter>::add(std::move(r));
}
void registerResponseConverterClass(CVXConverterRegistration<CVXXMPPResponseConverter> r) {
    CVXConverterRegistry<CVXXMPPResponseConverter>::add(std::move(r));
}

// Made on first use, after every registrar has run; thread-safe by the
// language's rule for function-local statics.
std::shared_ptr<CVXXMPPMessageConverter> CVXXMPPMessageConverter::defaultConverter() {
    static const auto composite = std::make_shared<CVXCompositeMessageConverter>(
        CVXConverterRegistry<CVXXMPPMessageConverter>::registrations());
    return composite;
}
std::shared_ptr<CVXXMPPContentConverter> CVXXMPPContentConverter::defaultConverter() {
    static const auto composite = std::make_shared<CVXCompositeContentConverter>(
        CVXConverterRegistry<CVXXMPPContentConverter>::registrations());
    return composite;
}
std::shared_ptr<CVXXMPPRequestConverter> CVXXMPPRequestConverter::defaultConverter() {
    static const auto composite = std::make_shared<CVXCompositeRequestConverter>(
        CVXConverterRegistry<CVXXMPPRequestConverter>::registrations());
    return composite;
}
std::shared_ptr<CVXXMPPResponseConverter> CVXXMPPResponseConverter::defaultConverter() {
    static const auto composite = std::make_shared<CVXCompositeResponseConverter>(
        CVXConverterRegistry<CVXXMPPResponseConverter>::registrations());
    return composite;
}

CVXCompositeMessageConverter::CVXCompositeMessageConverter(
    std::vector<CVXConverterRegistration<CVXXMPPMessageConverter>> members)
    : members_(std::move(members)) {}
std::shared_ptr<CVXMessage> CVXCompositeMessageConverter::fromElement(
    const XMPPElementPtr& element) {
    if (!element) {
        return nullptr;
    }
    return members_.first([&](CVXXMPPMessageConverter& m) { return m.fromElement(element); });
}
XMPPElementPtr CVXCompositeMessageConverter::toElement(const std::shared_ptr<CVXMessage>& message) {
    if (!message) {
        return nullptr;
    }
    return members_.first([&](CVXXMPPMessageConverter& m) { return m.toElement(message); });
}

CVXCompositeContentConverter::CVXCompositeContentConverter(
    std::vector<CVXConverterRegistration<CVXXMPPContentConverter>> members)
    : members_(std::move(members)) {}
std::shared_ptr<CVXMessageContent> CVXCompositeContentConverter::fromElement(
    const XMPPElementPtr& message) {
    if (!message) {
        return nullptr;
    }
    return members_.first([&](CVXXMPPContentConverter& m) { return m.fromElement(message); });
}
XMPPElementPtr CVXCompositeContentConverter::toElement(
    const std::shared_ptr<CVXMessageContent>& content) {
    if (!content) {
        return nullptr;
    }
    return members_.first([&](CVXXMPPContentConverter& m) { return m.toElement(content); });
}

CVXCompositeRequestConverter::CVXCompositeRequestConverter(
    std::vector<CVXConverterRegistration<CVXXMPPRequestConverter>> members)
    : members_(std::move(members)) {}
XMPPElementPtr CVXCompositeRequestConverter::toElement(const CVXRequestPtr& request) {
    if (!request) {
        return nullptr;
    }
    return members_.first([&](CVXXMPPRequestConverter& m) { return m.toElement(request); });
}

CVXCompositeResponseConverter::CVXCompositeResponseConverter(
    std::vector<CVXConverterRegistration<CVXXMPPResponseConverter>> members)
    : members_(std::move(members)) {}
CVXResponsePtr CVXCompositeResponseConverter::fromElement(const XMPPElementPtr& reply,
                                                          const CVXRequestPtr& request) {
    // A reply is read together with its request, so if either is missing the result is null before
    // a member is asked.
    if (!reply || !request) {
        return nullptr;
    }
    return members_.first(
        [&](CVXXMPPResponseConverter& m) { return m.fromElement(reply, request); });
}

// Null stands both for a null request and for one that no member encodes; the caller cannot tell
// them apart.
XMPPElementPtr CVXXMPPStanzaRequestCodec::toElement(const CVXRequestPtr& request) {
    return CVXXMPPRequestConverter::defaultConverter()->toElement(request);
}
CVXResponsePtr CVXXMPPStanzaRequestCodec::fromElement(const XMPPElementPtr& reply,
                                                      const CVXRequestPtr& request) {
    return CVXXMPPResponseConverter::defaultConverter()->fromElement(reply, request);
}
