/*
 * Tests that a name is one plain path component: no separator, NUL, leading dot or "..".
 */
#include "core/CVXResourceStorager.h"

bool CVXIsSafeFileName(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}
