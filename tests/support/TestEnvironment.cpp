// The test program's own environment, set before any test runs.
#include <cstdlib>

namespace {

// Every TLS client context the libraries make (each XMPP connection makes
// its own) loads the default trust store, some 150 certificates decoded one
// by one: under the sanitizers a third of the processor time of a test that
// logs in on the local ship. The tests only ever talk to local servers whose
// CA they name themselves, so an empty default store leaves every
// verification as it is.
const bool kEmptyDefaultTrustStore = [] {
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    return true;
}();

}  // namespace
