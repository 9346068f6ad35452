#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/CVXFourCC.h"

inline constexpr CVXFourCC kCVXTargetTypeUser = CVXMakeFourCC("user");
inline constexpr CVXFourCC kCVXTargetTypeGroup = CVXMakeFourCC("grop");
inline constexpr CVXFourCC kCVXTargetTypePublic = CVXMakeFourCC("pubc");
inline constexpr CVXFourCC kCVXTargetTypeTelephone = CVXMakeFourCC("tpho");

class CVXDescriptor;

// Whom something is about: a kind and an identifier. Immutable.
class CVXInteractionTarget {
public:
    CVXInteractionTarget(CVXFourCC type, std::optional<std::string> identifier)
        : type_(type), identifier_(std::move(identifier)) {}
    static CVXInteractionTarget targetWithType(CVXFourCC type,
                                               std::optional<std::string> identifier) {
        return CVXInteractionTarget(type, std::move(identifier));
    }

    CVXFourCC type() const { return type_; }
    const std::optional<std::string>& identifier() const { return identifier_; }
    // The stored key: the kind as an unsigned decimal, a point, the identifier
    // (nothing after the point when there is none). Conversations and
    // settings are stored under it, so it must never change.
    std::string description() const;
    // The identifier up to its first "@"; the whole of it without one.
    std::string loginname() const;
    // The display data of this target, asked of the descriptor facade on
    // every read; null when no provider serves the kind.
    std::shared_ptr<CVXDescriptor> descriptor() const;

    // A target without an identifier equals nothing, itself included.
    friend bool operator==(const CVXInteractionTarget& a, const CVXInteractionTarget& b) {
        return a.identifier_ && b.identifier_ && a.type_ == b.type_ &&
               *a.identifier_ == *b.identifier_;
    }
    size_t hash() const {
        return static_cast<size_t>(type_) ^
               (std::hash<std::string>{}(identifier_.value_or(std::string())) + 1);
    }

private:
    CVXFourCC type_;
    std::optional<std::string> identifier_;
};

template <>
struct std::hash<CVXInteractionTarget> {
    size_t operator()(const CVXInteractionTarget& t) const { return t.hash(); }
};

// Everything that has a target: users, friends, groups, public accounts,
// roster entries, friend requests, group members, call-history entries.
class CVXTargetObject {
public:
    virtual ~CVXTargetObject() = default;
    virtual CVXInteractionTarget target() const = 0;
};
