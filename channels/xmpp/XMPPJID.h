#pragma once

// An XMPP address (node@domain/resource), normalised once when it is made:
// node by nodeprep, domain by nameprep (lower case, no final dot), resource by
// resourceprep. A plain value: copy it freely, on any queue.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class XMPPJID {
public:
    // Parses "node@domain/resource" (node and resource optional). None when a
    // part is empty where its separator stands, too long, or refused by its profile.
    [[nodiscard]] static std::optional<XMPPJID> parse(std::string_view text);
    // Builds an address from parts; empty node or resource mean none.
    [[nodiscard]] static std::optional<XMPPJID> make(std::string_view node, std::string_view domain,
                                                     std::string_view resource = {});

    const std::string& node() const { return node_; }
    const std::string& domain() const { return domain_; }
    const std::string& resource() const { return resource_; }
    bool isBare() const { return resource_.empty(); }

    XMPPJID bare() const;
    std::string bareString() const;
    std::string full() const;

    friend bool operator==(const XMPPJID&, const XMPPJID&) = default;
    friend auto operator<=>(const XMPPJID&, const XMPPJID&) = default;

private:
    XMPPJID() = default;
    std::string node_;
    std::string domain_;
    std::string resource_;
};

template <>
struct std::hash<XMPPJID> {
    size_t operator()(const XMPPJID& j) const noexcept {
        return std::hash<std::string>()(j.full());
    }
};
