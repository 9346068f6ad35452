#pragma once

// The XMPP libraries (libstrophe with the TLS libraries below it, libxml2,
// libidn) live in a module of their own, the XMPP engine (corvex_xmpp_engine):
// it is loaded by the first connection, the first element read from text or
// the first address prepared, so a window that has not logged in yet starts
// without mapping them. The module takes the rest of the tree from the
// program that loads it.

#include <optional>
#include <string>
#include <string_view>

struct XMPPElementParseResult;  // XMPPElement.h
struct XMPPStreamEngine;        // XMPPStreamImpl.h

// What the module does for the tree.
struct XMPPEngine {
    // The stream's connection loop.
    const XMPPStreamEngine* stream;
    // XMPPElement::parse's reading of the text.
    XMPPElementParseResult (*parseElement)(std::string_view text);
    // One part of an address prepared by the named stringprep profile
    // ("Nodeprep", "Nameprep", "Resourceprep"); none when it refuses it.
    std::optional<std::string> (*prepare)(std::string_view part, const char* profile);
};

// The engine, loading the module on the first ask; null when it cannot be
// loaded (logged once). Thread-safe.
const XMPPEngine* xmppEngine();
// The engine if it has been loaded, else null; never loads it.
const XMPPEngine* loadedXMPPEngine();

// The module's one entry, looked up by name.
extern "C" const XMPPEngine* corvex_xmpp_engine();

// The module's readings of text over libxml2 and libidn (XMPPEngineText.cpp).
namespace xmpp_engine {
XMPPElementParseResult parseElement(std::string_view text);
std::optional<std::string> prepare(std::string_view part, const char* profile);
}  // namespace xmpp_engine
