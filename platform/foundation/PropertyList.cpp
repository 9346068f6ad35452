/*
 * Converts between property lists and CVXValue by way of libplist's node tree. Reading goes from
 * file to bytes to a parsed tree, which toValue walks recursively; writing builds a tree with
 * toNode and has the library print it as XML. Both walks stop at the same depth limit, and one
 * element that cannot be converted fails the whole conversion. The trees belong to this code and
 * are released through Owned once complete.
 */
#include "platform/foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform::foundation {

namespace {

// Property-list dates count from 2001-01-01; ours from 1970-01-01.
constexpr double kReferenceDate = 978307200;

using Owned = std::unique_ptr<void, void (*)(plist_t)>;

// Returns false in every case, so a caller can record the reason and fail in one statement. A null
// error means the caller does not want the text.
bool fail(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
    return false;
}

// Recurses through arrays and dictionaries, with the root at depth 0. Containers are built in
// locals and moved to out at the end, so out is untouched on failure. The deepest failure sets the
// message, and the levels above just pass false on.
bool toValue(plist_t node, size_t depth, CVXValue& out, std::string* error) {
    if (depth > kMaxPropertyListDepth) {
        return fail(error, "property list nested too deeply");
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = CVXValue(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t n = 0;
            plist_get_uint_val(node, &n);
            // Negative integers are kept in two's complement.
            out = CVXValue(static_cast<int64_t>(n));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = CVXValue(d);
            return true;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            // The pointer refers to the node's own storage, so the text is copied by length and
            // not freed. A null pointer gives an empty string.
            const char* text = plist_get_string_ptr(node, &length);
            out = CVXValue(std::string(text ? text : "", text ? length : 0));
            return true;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The node's seconds are relative to 2001: sec 0 with usec 500000 becomes 978307200.5
            // seconds since 1970.
            out = CVXValue(CVXValue::dateFromSeconds(kReferenceDate + sec + usec / 1e6));
            return true;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            // With a null pointer the length is ignored, which makes the range empty.
            out = CVXValue(CVXValue::Bytes(bytes, bytes + (bytes ? length : 0)));
            return true;
        }
        case PLIST_ARRAY: {
            CVXValue::List list;
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                CVXValue item;
                if (!toValue(plist_array_get_item(node, i), depth + 1, item, error)) {
                    return false;
                }
                list.push_back(std::move(item));
            }
            out = CVXValue(std::move(list));
            return true;
        }
        case PLIST_DICT: {
            CVXValue::Map map;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                // The iterator reports its end through a null child.
                if (!child) {
                    std::free(key);
                    break;
                }
                CVXValue item;
                ok = toValue(child, depth + 1, item, error);
                if (ok && key) {
                    map[key] = std::move(item);
                }
                // The library allocates each key for the caller, so it is freed here on success
                // and failure alike, after the map has made its own copy and before the loop can
                // stop.
                std::free(key);
                if (!ok) {
                    break;
                }
            }
            // The iterator is also the caller's to free; both ways out of the loop lead here.
            std::free(it);
            if (ok) {
                out = CVXValue(std::move(map));
            }
            return ok;
        }
        default:
            // UID nodes, for one, end up here. The read fails rather than dropping the element
            // silently.
            return fail(error, "property list holds a kind of node this reader does not know");
    }
}

// Builds the node for v and, through recursion, for everything inside it. Null means that the
// value is nested too deeply or has a type without a case below. A returned node belongs to the
// caller until it is attached to a parent.
plist_t toNode(const CVXValue& v, size_t depth) {
    if (depth > kMaxPropertyListDepth) {
        return nullptr;
    }
    switch (v.type()) {
        case CVXValue::Type::Bool:
            return plist_new_bool(v.toBool());
        case CVXValue::Type::Int:
        case CVXValue::Type::UInt:
            return plist_new_uint(static_cast<uint64_t>(v.toInt64()));
        case CVXValue::Type::Double:
            return plist_new_real(v.toDouble());
        case CVXValue::Type::String:
            return plist_new_string(v.stringPtr()->c_str());
        case CVXValue::Type::Date: {
            double s = CVXValue::secondsFromDate(*v.toDate()) - kReferenceDate;
            // Rounding down rather than towards zero keeps the fraction from going negative before
            // 2001: s = -0.25 gives whole = -1 and 750000 microseconds.
            double whole = std::floor(s);
            return plist_new_date(int32_t(whole), int32_t((s - whole) * 1e6));
        }
        case CVXValue::Type::Bytes: {
            const auto& b = v.bytes();
            return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
        }
        case CVXValue::Type::List: {
            plist_t a = plist_new_array();
            for (const auto& item : v.asList()) {
                plist_t child = toNode(item, depth + 1);
                if (!child) {
                    // Freeing the array also frees the children already appended, since appending
                    // hands them over.
                    plist_free(a);
                    return nullptr;
                }
                plist_array_append_item(a, child);
            }
            return a;
        }
        case CVXValue::Type::Map: {
            plist_t d = plist_new_dict();
            for (const auto& [key, item] : v.asMap()) {
                plist_t child = toNode(item, depth + 1);
                if (!child) {
                    plist_free(d);
                    return nullptr;
                }
                // The dictionary takes the child over, so only the dictionary needs freeing if a
                // later item fails.
                plist_dict_set_item(d, key.c_str(), child);
            }
            return d;
        }
        default:
            return nullptr;
    }
}

}  // namespace

std::optional<CVXValue> propertyListFromData(std::string_view data, std::string* error) {
    // The limits are checked before parsing, so no tree is built from oversized input.
    if (data.empty() || data.size() > kMaxPropertyListBytes) {
        fail(error, data.empty() ? "empty property list" : "property list too large");
        return std::nullopt;
    }
    plist_t root = nullptr;
    // The library recognises the format itself. Failure is judged by root staying null, not by a
    // return code.
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    // Holding a null root is harmless, as unique_ptr calls its deleter only for a non-null
    // pointer. Otherwise the tree is freed on each return below.
    Owned owner(root, plist_free);
    if (!root) {
        fail(error, "not a property list");
        return std::nullopt;
    }
    CVXValue out;
    if (!toValue(root, 0, out, error)) {
        return std::nullopt;
    }
    return out;
}

std::optional<CVXValue> propertyListWithContentsOfFile(const std::filesystem::path& path,
                                                       std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(error, "cannot read " + path.string());
        return std::nullopt;
    }
    std::string data;
    // One byte over the limit is enough to tell: a longer file fills the buffer and
    // propertyListFromData refuses it as too large, without the rest being read.
    data.resize(kMaxPropertyListBytes + 1);
    in.read(data.data(), std::streamsize(data.size()));
    // A shorter file ends the read early, so the count of bytes read gives the real size.
    data.resize(size_t(in.gcount()));
    return propertyListFromData(data, error);
}

std::optional<std::string> propertyListXML(const CVXValue& value) {
    plist_t node = toNode(value, 0);
    if (!node) {
        return std::nullopt;
    }
    Owned owner(node, plist_free);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    if (!xml) {
        return std::nullopt;
    }
    // The text is a separate allocation from the tree, so it is copied and then freed on its own.
    std::string out(xml, length);
    std::free(xml);
    return out;
}

}  // namespace platform::foundation
