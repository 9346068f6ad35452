/*
 * Derives the stored key, the login name and the descriptor from a target's kind and identifier.
 */
#include "core/CVXInteractionTarget.h"

#include "core/CVXDescriptor.h"

std::string CVXInteractionTarget::description() const {
    return std::to_string(type_) + "." + identifier_.value_or(std::string());
}

std::string CVXInteractionTarget::loginname() const {
    if (!identifier_) {
        return {};
    }
    // Without an "@", find gives npos and substr runs to the end.
    return identifier_->substr(0, identifier_->find('@'));
}

std::shared_ptr<CVXDescriptor> CVXInteractionTarget::descriptor() const {
    return CVXDescriptorFacade::facade()->descriptorForType(type_, identifier_);
}
