#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stringprep.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "channels/xmpp/XMPPElement.h"
#include "channels/xmpp/XMPPEngine.h"

// The XMPP engine's readings of text: elements over libxml2, address parts
// over libidn's stringprep.

namespace {

void ensureLibxmlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const char* chars(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

std::string xmlString(xmlChar* s) {
    std::string out = s ? chars(s) : "";
    xmlFree(s);
    return out;
}

// Whether an element of the tree is named in the reserved XML namespace
// ("xml:" as an element's prefix): no stanza has one, and such an element
// cannot be written back as a namespace declaration.
bool usesReservedNamespace(xmlNode* node) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (node->ns && node->ns->href && xmlStrEqual(node->ns->href, XML_XML_NAMESPACE)) {
            return true;
        }
        if (usesReservedNamespace(node->children)) {
            return true;
        }
    }
    return false;
}

// A namespace name as the reader keeps it: without entity substitution it
// stores an ampersand of the value as the reference "&#38;" (the only
// reference it leaves), which is one character of the name.
std::string namespaceName(const xmlChar* href) {
    std::string out = href ? chars(href) : "";
    constexpr std::string_view kAmpersand = "&#38;";
    for (size_t at = out.find(kAmpersand); at != std::string::npos;
         at = out.find(kAmpersand, at + 1)) {
        out.replace(at, kAmpersand.size(), "&");
    }
    return out;
}

XMPPElementPtr convert(xmlNode* node, std::string_view inheritedNs) {
    std::string ns = node->ns ? namespaceName(node->ns->href) : "";
    std::optional<std::string> own;
    if (ns != inheritedNs) {
        own = ns;
    }
    auto element = XMPPElement::make(chars(node->name), own.value_or(""));
    if (own && own->empty()) {
        element->setXmlns("");
    }
    for (xmlNs* def = node->nsDef; def; def = def->next) {
        if (def->prefix) {
            element->setAttribute(std::string("xmlns:") + chars(def->prefix),
                                  namespaceName(def->href));
        }
    }
    for (xmlAttr* a = node->properties; a; a = a->next) {
        std::string name = chars(a->name);
        if (a->ns && a->ns->prefix) {
            name = std::string(chars(a->ns->prefix)) + ":" + name;
        }
        element->setAttribute(name, xmlString(xmlNodeGetContent(reinterpret_cast<xmlNode*>(a))));
    }
    for (xmlNode* c = node->children; c; c = c->next) {
        switch (c->type) {
            case XML_ELEMENT_NODE:
                element->addChild(convert(c, ns));
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (c->content) {
                    element->addText(chars(c->content));
                }
                break;
            default:
                break;
        }
    }
    return element;
}

}  // namespace

namespace xmpp_engine {

// Each part of an address is limited to 1023 bytes after preparation.
constexpr size_t kMaxPartLength = 1023;

std::optional<std::string> prepare(std::string_view in, const char* profile) {
    std::string input(in);
    if (input.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    char* out = nullptr;
    int rc = stringprep_profile(input.c_str(), &out, profile, Stringprep_profile_flags(0));
    if (rc != STRINGPREP_OK || !out) {
        std::free(out);
        return std::nullopt;
    }
    std::string result(out);
    std::free(out);
    if (result.empty() || result.size() > kMaxPartLength) {
        return std::nullopt;
    }
    return result;
}

XMPPElementParseResult parseElement(std::string_view text) {
    ensureLibxmlInitialized();
    if (text.size() > INT_MAX) {
        return {nullptr, "text too long"};
    }
    // One parser context per thread, reset for each text: making a new one
    // costs more than parsing a typical stanza. It is renewed now and then,
    // since its name dictionary keeps every name it has seen.
    struct Context {
        xmlParserCtxtPtr ctxt = nullptr;
        int uses = 0;
        ~Context() { xmlFreeParserCtxt(ctxt); }
    };
    thread_local Context context;
    if (!context.ctxt || ++context.uses > 1000) {
        xmlFreeParserCtxt(context.ctxt);
        context.ctxt = xmlNewParserCtxt();
        context.uses = 0;
    }
    xmlParserCtxtPtr ctxt = context.ctxt;
    if (!ctxt) {
        return {nullptr, "out of memory"};
    }
    // No network, no entity substitution, no DTD loading: a stanza is data
    // from outside and must not reach files, hosts or expand entities.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                      "UTF-8", options);
    XMPPElementParseResult result;
    if (!doc) {
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        result.error = err && err->message ? err->message : "malformed XML";
        while (!result.error.empty() && result.error.back() == '\n') {
            result.error.pop_back();
        }
    } else if (!ctxt->nsWellFormed) {
        result.error = "undeclared namespace prefix";
    } else if (doc->intSubset || doc->extSubset) {
        result.error = "document type declarations are not accepted";
    } else if (usesReservedNamespace(xmlDocGetRootElement(doc))) {
        result.error = "elements in the reserved xml namespace are not accepted";
    } else if (xmlNode* root = xmlDocGetRootElement(doc)) {
        result.element = convert(root, "");
    } else {
        result.error = "no element";
    }
    if (doc) {
        xmlFreeDoc(doc);
    }
    return result;
}

}  // namespace xmpp_engine
