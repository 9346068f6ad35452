/*
 * Takes each identifier from the platform's UUID helper and returns it unchanged.
 */
#include "core/CVXGuid.h"

#include "platform/foundation/Text.h"

std::string CVXGuid::guid() {
    return platform::foundation::uuidText();
}
