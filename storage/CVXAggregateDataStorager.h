// A record store that hands each operation to one of its member stores,
// chosen by record type code. Thread-safe: operations run on the caller's
// thread in the chosen member; the member set may change at any time.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/CVXDataStorager.h"

class CVXAggregateDataStorager : public CVXDataStorager {
public:
    // Whether a member keeps records of a type code. Members must not
    // overlap; if they do, the one added first wins.
    using AcceptBlock = std::function<bool(CVXFourCC type)>;

    // Adding a member again replaces what it accepts.
    void addDataStorager(std::shared_ptr<CVXDataStorager> storager, AcceptBlock acceptDataType);
    void removeDataStorager(const std::shared_ptr<CVXDataStorager>& storager);
    void removeAllDataStoragers();

    // Given to every member; the first member's error is reported.
    [[nodiscard]] CVXStatusInfo setStoragerIdentifier(
        const std::optional<std::string>& identifier) override;
    // The first member's; empty without members.
    std::string storagerIdentifier() const override;

    // Each goes unchanged to the member that accepts the type code; without
    // one a write does nothing (and succeeds) and a read answers nothing.
    [[nodiscard]] CVXStatusInfo storeObject(const CVXValue& object, std::string_view key,
                                            CVXFourCC type) override;
    [[nodiscard]] CVXStatusInfo storeObjectIfAbsent(const CVXValue& object, std::string_view key,
                                                    CVXFourCC type, bool& added) override;
    [[nodiscard]] CVXStatusInfo removeObjectForKey(std::string_view key, CVXFourCC type) override;
    [[nodiscard]] CVXStatusInfo removeAllObjectsForType(CVXFourCC type) override;
    [[nodiscard]] CVXStatusInfo removeObjectsForType(CVXFourCC type, std::string_view attribute,
                                                     const CVXValue& value) override;
    CVXValue objectForKey(std::string_view key, CVXFourCC type, CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, int64_t start, int64_t limit,
                                  CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  std::string_view sortBy, bool ascending, int64_t start,
                                  int64_t limit, CVXStatusInfo& error) override;
    CVXValue::List objectsForType(CVXFourCC type, std::string_view attribute, const CVXValue& value,
                                  std::string_view sortBy, bool ascending,
                                  const std::optional<CVXPageCursor>& after, int64_t limit,
                                  CVXStatusInfo& error) override;
    // In the member that keeps the type; without one, at once.
    void scheduleBlockForType(CVXFourCC type, std::function<void()> block,
                              std::function<void(const CVXStatusInfo&)> completion) override;

private:
    struct Member {
        std::shared_ptr<CVXDataStorager> storager;
        AcceptBlock acceptDataType;
    };
    std::shared_ptr<CVXDataStorager> p_dataStoragerForType(CVXFourCC type) const;
    std::vector<Member> p_members() const;

    mutable std::shared_mutex mutex_;
    std::vector<Member> dataStoragers;
};
