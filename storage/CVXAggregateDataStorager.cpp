/*
 * Sends a call on a type code to the first member, in the order added, whose predicate accepts
 * that code, and passes its answer back unchanged. Each operation first copies the member list
 * under a shared lock, then asks predicates and calls the store with the lock released. Adding and
 * removing members take the lock exclusively, so a change affects later lookups but not a call
 * already under way. Results of several members are never merged.
 */
#include "storage/CVXAggregateDataStorager.h"

#include <algorithm>
#include <mutex>

void CVXAggregateDataStorager::addDataStorager(std::shared_ptr<CVXDataStorager> storager,
                                               AcceptBlock acceptDataType) {
    // Lookups call both without a check, and calling an empty std::function throws, so neither may
    // enter the list.
    if (!storager || !acceptDataType) {
        return;
    }
    // One exclusive lock spans the search and the append; otherwise two threads adding the same
    // store could both miss it and list it twice.
    std::unique_lock lock(mutex_);
    for (auto& member : dataStoragers) {
        if (member.storager == storager) {
            // Replaced in place, so the store keeps its rank: with A and B listed, adding A again
            // leaves A asked before B.
            member.acceptDataType = std::move(acceptDataType);
            return;
        }
    }
    dataStoragers.push_back({std::move(storager), std::move(acceptDataType)});
}

void CVXAggregateDataStorager::removeDataStorager(
    const std::shared_ptr<CVXDataStorager>& storager) {
    std::unique_lock lock(mutex_);
    // Matches by pointer, not by content; a store that was never added changes nothing. An
    // operation that already copied the list may still call the removed store.
    std::erase_if(dataStoragers, [&](const Member& m) { return m.storager == storager; });
}

void CVXAggregateDataStorager::removeAllDataStoragers() {
    std::unique_lock lock(mutex_);
    dataStoragers.clear();
}

// The copied shared pointers keep each store alive until the operation ends, even if it is removed
// meanwhile.
std::vector<CVXAggregateDataStorager::Member> CVXAggregateDataStorager::p_members() const {
    std::shared_lock lock(mutex_);
    return dataStoragers;
}

std::shared_ptr<CVXDataStorager> CVXAggregateDataStorager::p_dataStoragerForType(
    CVXFourCC type) const {
    // The members are called outside the lock: a member may take its time.
    for (const auto& member : p_members()) {
        // Runs on the caller's thread, and several threads may be in the same predicate at once,
        // so it must bear concurrent calls.
        if (member.acceptDataType(type)) {
            return member.storager;
        }
    }
    return nullptr;
}

CVXStatusInfo CVXAggregateDataStorager::setStoragerIdentifier(
    const std::optional<std::string>& identifier) {
    CVXStatusInfo first;
    for (const auto& member : p_members()) {
        CVXStatusInfo status = member.storager->setStoragerIdentifier(identifier);
        // A failure does not stop the loop, so later members still get the identifier. If three
        // members answer success, error 21 and error 14, all three were called and 21 is returned.
        if (status.isError() && !first.isError()) {
            first = status;
        }
    }
    return first;
}

std::string CVXAggregateDataStorager::storagerIdentifier() const {
    auto members = p_members();
    return members.empty() ? std::string() : members.front().storager->storagerIdentifier();
}

CVXStatusInfo CVXAggregateDataStorager::storeObject(const CVXValue& object, std::string_view key,
                                                    CVXFourCC type) {
    auto member = p_dataStoragerForType(type);
    // Success therefore also covers a type that no member accepts, and does not prove that a
    // record was written.
    return member ? member->storeObject(object, key, type) : CVXStatusInfo::succeed();
}

CVXStatusInfo CVXAggregateDataStorager::storeObjectIfAbsent(const CVXValue& object,
                                                            std::string_view key, CVXFourCC type,
                                                            bool& added) {
    // Cleared before the lookup, so that without a member the caller gets success with added
    // false, not a leftover true.
    added = false;
    auto member = p_dataStoragerForType(type);
    return member ? member->storeObjectIfAbsent(object, key, type, added)
                  : CVXStatusInfo::succeed();
}

CVXStatusInfo CVXAggregateDataStorager::removeObjectForKey(std::string_view key, CVXFourCC type) {
    auto member = p_dataStoragerForType(type);
    return member ? member->removeObjectForKey(key, type) : CVXStatusInfo::succeed();
}

CVXStatusInfo CVXAggregateDataStorager::removeAllObjectsForType(CVXFourCC type) {
    auto member = p_dataStoragerForType(type);
    return member ? member->removeAllObjectsForType(type) : CVXStatusInfo::succeed();
}

CVXStatusInfo CVXAggregateDataStorager::removeObjectsForType(CVXFourCC type,
                                                             std::string_view attribute,
                                                             const CVXValue& value) {
    auto member = p_dataStoragerForType(type);
    return member ? member->removeObjectsForType(type, attribute, value) : CVXStatusInfo::succeed();
}

CVXValue CVXAggregateDataStorager::objectForKey(std::string_view key, CVXFourCC type,
                                                CVXStatusInfo& error) {
    auto member = p_dataStoragerForType(type);
    // Without a member, error keeps whatever the caller passed in, so a status reused from an
    // earlier call still shows that call's outcome.
    return member ? member->objectForKey(key, type, error) : CVXValue();
}

CVXValue::List CVXAggregateDataStorager::objectsForType(CVXFourCC type, CVXStatusInfo& error) {
    auto member = p_dataStoragerForType(type);
    return member ? member->objectsForType(type, error) : CVXValue::List();
}

CVXValue::List CVXAggregateDataStorager::objectsForType(CVXFourCC type, int64_t start,
                                                        int64_t limit, CVXStatusInfo& error) {
    auto member = p_dataStoragerForType(type);
    // The start and limit count within the one chosen member; records of this type held by another
    // member are not seen.
    return member ? member->objectsForType(type, start, limit, error) : CVXValue::List();
}

CVXValue::List CVXAggregateDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                        const CVXValue& value,
                                                        CVXStatusInfo& error) {
    auto member = p_dataStoragerForType(type);
    return member ? member->objectsForType(type, attribute, value, error) : CVXValue::List();
}

CVXValue::List CVXAggregateDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                        const CVXValue& value,
                                                        std::string_view sortBy, bool ascending,
                                                        int64_t start, int64_t limit,
                                                        CVXStatusInfo& error) {
    auto member = p_dataStoragerForType(type);
    return member ? member->objectsForType(type, attribute, value, sortBy, ascending, start, limit,
                                           error)
                  : CVXValue::List();
}

CVXValue::List CVXAggregateDataStorager::objectsForType(CVXFourCC type, std::string_view attribute,
                                                        const CVXValue& value,
                                                        std::string_view sortBy, bool ascending,
                                                        const std::optional<CVXPageCursor>& after,
                                                        int64_t limit, CVXStatusInfo& error) {
    // The member is chosen anew for each page, so changing the members between pages can hand the
    // cursor to a different store.
    auto member = p_dataStoragerForType(type);
    return member ? member->objectsForType(type, attribute, value, sortBy, ascending, after, limit,
                                           error)
                  : CVXValue::List();
}

void CVXAggregateDataStorager::scheduleBlockForType(
    CVXFourCC type, std::function<void()> block,
    std::function<void(const CVXStatusInfo&)> completion) {
    if (auto member = p_dataStoragerForType(type)) {
        member->scheduleBlockForType(type, std::move(block), std::move(completion));
        return;
    }
    // Reached only when no member accepted the type; the return above matters, since block and
    // completion have been moved from there.
    CVXDataStorager::scheduleBlockForType(type, std::move(block), std::move(completion));
}
