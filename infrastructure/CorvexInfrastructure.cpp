/*
 * Builds the services of one ship client and hands them out through a single object: the XMPP
 * stream, the SIP phone, the storagers and the two intercepted channels. Settings come first: a
 * table of defaults is overlaid with the caller's options, which the registered factory reads from
 * the environment file. The constructor fixes that table, while the phone and the channels are
 * made on first use under mutex_ and then kept. setUp() starts the reconnecting and announces the
 * object to the channel context; tearDown() ends a login, closes the stream and empties the
 * channels of interceptors. Both take effect once, and a torn down object can't be set up again.
 */
#include "infrastructure/CorvexInfrastructure.h"

#include <cstdlib>
#include <fstream>

#include "channels/http/CVXHTTPRequestChannel.h"
#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXInterceptedMessageChannel.h"
#include "channels/request/CVXInterceptedRequestChannel.h"
#include "channels/sip/SIPPhone.h"
#include "channels/xmpp/CVXXMPPMessageChannel.h"
#include "channels/xmpp/CVXXMPPRequestChannel.h"
#include "channels/xmpp/XMPPReconnect.h"
#include "channels/xmpp/XMPPStream.h"
#include "core/CorvexManager.h"
#include "infrastructure/CVXLoginRequestInterceptors.h"
#include "platform/foundation/FilePaths.h"
#include "platform/log/Log.h"
#include "storage/CVXCoreDataStorager.h"
#include "storage/CVXIOSResourceStorager.h"

namespace {

// Every address of the local ship: one machine, the services' standard ports.
constexpr const char* kShipHost = "127.0.0.1";

std::string base(int port, const char* path = "/") {
    return "http://" + std::string(kShipHost) + (port ? ":" + std::to_string(port) : "") + path;
}

// Tests the prefix, then that each character is a capital, a digit or an underscore. OBJ_ keys
// fail here, so a text setting can't take the place of a shared object in the table. A bare "URL_"
// passes; the callers' lookup among the defaults refuses it.
bool isVariableKey(const std::string& key) {
    if (key.rfind("URL_", 0) != 0 && key.rfind("STR_", 0) != 0) {
        return false;
    }
    for (char c : key) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Also strips "\r", which std::getline leaves at the end of a line from a file with Windows line
// ends. Text of blanks alone gives an empty string.
std::string trim(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Registered when the library is loaded: the shared container builds this
// infrastructure, with the variables of the environment file.
const bool kRegisteredOfCorvexInfrastructure = [] {
    // The outer lambda runs during static initialization and only stores the factory; the file is
    // looked for when the factory is called.
    CorvexManager::setInfrastructureFactory([] {
        CorvexInfrastructureOptions options;
        auto path = CorvexInfrastructure::environmentFilePath();
        // With an error code exists() doesn't throw; a path that can't be examined counts as
        // absent and the defaults apply.
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            CVXStatusInfo error;
            options.variables = CorvexInfrastructure::readEnvironmentFile(path, &error);
            // An error is only logged: the settings that could be read are already in the options
            // and are still used.
            if (error.isError()) {
                platform::log::warn(platform::log::Infrastructure,
                                    path.string() + ": " + error.errorInfo());
            }
        }
        return CorvexInfrastructure::create(std::move(options));
    });
    return true;
}();

}  // namespace

// This table is also the list of known settings. A key without an entry here is refused by
// readEnvironmentFile() and skipped by the constructor, so a new setting needs a default first.
CVXValue CorvexInfrastructure::defaultEnvironmentVariables() {
    CVXValue table = CVXValue::map({});
    table.set("STR_XMPP_RESOURCE", "Corvex");
    table.set("STR_APP_VERSION", CORVEX_VERSION);
    // "08" and then three to six digits: "08123" matches, "0812" doesn't.
    table.set("STR_TELPHONE_REGEX", "^08[0-9]{3,6}$");
    table.set("STR_CORVEX_PUBLIC", "cruiseinfo@ship.local");
    // The CA file the XMPP server's certificate must chain to; empty: the
    // system's trust store. Unverified servers are never accepted.
    table.set("STR_XMPP_CA_FILE", "");
    table.set("URL_APP_DOWNLOAD", base(0));
    table.set("URL_XMPP_DOMAIN", "ship.local");
    table.set("URL_XMPP_SERVER", kShipHost);
    table.set("URL_SIP_SERVER", kShipHost);
    table.set("URL_RESOURCE", base(9090, "/plugins/addition/resource"));
    table.set("URL_PLUGINS", base(9090, "/plugins/"));
    table.set("URL_REST_USER", base(5050));
    table.set("URL_REST_ORDER", base(3030));
    table.set("URL_REST_SCHEDULE", base(8080));
    table.set("URL_REST_PUBLIC", base(8080));
    table.set("URL_H5_APP", base(8080));
    table.set("URL_H5_ORDER", base(3030));
    table.set("URL_H5_PRODUCT", base(4040));
    return table;
}

// Returns what it could read even when it reports an error. The error may be null and is written
// only on failure, so the caller passes a fresh one. An unreadable file gives an empty map.
CVXValue CorvexInfrastructure::readEnvironmentFile(const std::filesystem::path& path,
                                                   CVXStatusInfo* error) {
    CVXValue variables = CVXValue::map({});
    std::ifstream in(path);
    if (!in) {
        if (error) {
            *error = CVXStatusInfo::failedWithInfo("cannot read " + path.string());
        }
        return variables;
    }
    CVXValue known = defaultEnvironmentVariables();
    std::string line;
    std::string refused;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        auto eq = line.find('=');
        // A line without "=" becomes the key as a whole, so that the warning can name it.
        std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
        if (eq == std::string::npos || !isVariableKey(key) || known[key].isNull()) {
            refused += (refused.empty() ? "" : ", ") + key;
            continue;
        }
        variables.set(key, trim(line.substr(eq + 1)));
    }
    if (!refused.empty() && error) {
        *error = CVXStatusInfo::failedWithInfo("ignored unknown settings: " + refused);
    }
    return variables;
}

std::filesystem::path CorvexInfrastructure::environmentFilePath() {
    // A variable that is set but empty counts as unset.
    if (const char* file = std::getenv("CORVEX_ENV_FILE"); file && *file) {
        return file;
    }
    return platform::foundation::FilePaths::library() / "corvex.env";
}

// The object has to be owned by a shared_ptr, since setUp() calls weak_from_this().
std::shared_ptr<CorvexInfrastructure> CorvexInfrastructure::create(
    CorvexInfrastructureOptions options) {
    return std::make_shared<CorvexInfrastructure>(Token{}, std::move(options));
}

CorvexInfrastructure::CorvexInfrastructure(Token, CorvexInfrastructureOptions options)
    : options_(std::move(options)),
      envVariables_(defaultEnvironmentVariables()),
      stream_(XMPPStream::create()),
      reconnect_(XMPPReconnect::create()),
      dataStorager_(std::make_shared<CVXCoreDataStorager>()),
      resourceStorager_(std::make_shared<CVXIOSResourceStorager>()) {
    // Asked of the options before the merge: afterwards each of these keys has a default, and a
    // chosen value couldn't be told from it.
    bool derivesSIP = !options_.variables["URL_SIP_SERVER"].isString();
    bool derivesH5App = !options_.variables["URL_H5_APP"].isString();
    bool derivesH5Order = !options_.variables["URL_H5_ORDER"].isString();
    if (options_.variables.isMap()) {
        for (const auto& [key, value] : options_.variables.asMap()) {
            // Checked again because options needn't come from the file reader. Keys that are
            // unknown or malformed, and values that aren't strings, are passed over silently.
            if (isVariableKey(key) && value.isString() && !envVariables_[key].isNull()) {
                envVariables_.set(key, value);
            }
        }
    }
    // Keys that name the same server follow it unless set on their own.
    if (derivesSIP) {
        // Runs after the merge to pick up the final value: with only URL_XMPP_SERVER set to
        // "ship2", URL_SIP_SERVER becomes "ship2" as well.
        envVariables_.set("URL_SIP_SERVER", envVariables_["URL_XMPP_SERVER"]);
    }
    if (derivesH5App) {
        envVariables_.set("URL_H5_APP", envVariables_["URL_REST_SCHEDULE"]);
    }
    if (derivesH5Order) {
        envVariables_.set("URL_H5_ORDER", envVariables_["URL_REST_ORDER"]);
    }
    envVariables_.set("OBJ_XMPP_STREAM",
                      CVXValue(std::make_shared<CVXSharedObjectBox<XMPPStream>>(stream_)));
    envVariables_.set("OBJ_XMPP_RECONNECT",
                      CVXValue(std::make_shared<CVXSharedObjectBox<XMPPReconnect>>(reconnect_)));
    // Both storagers are boxed under their interface type, not the concrete class made above.
    envVariables_.set(
        "OBJ_DATA_STORAGER",
        CVXValue(std::make_shared<CVXSharedObjectBox<CVXDataStorager>>(dataStorager_)));
    envVariables_.set(
        "OBJ_RESOURCE_STORAGER",
        CVXValue(std::make_shared<CVXSharedObjectBox<CVXResourceStorager>>(resourceStorager_)));
}

CorvexInfrastructure::~CorvexInfrastructure() {
    tearDown();
    envVariables_ = CVXValue::map({});
}

// Takes no lock, as the table is written only by the constructor and destructor;
// p_requestChannel() calls this while holding mutex_.
std::string CorvexInfrastructure::text(const char* key) const {
    return envVariables_[key].toString();
}

// A phone given in the options wins over the default one. The choice is made once and kept.
std::shared_ptr<SIPPhone> CorvexInfrastructure::sipPhone() {
    std::lock_guard lock(mutex_);
    if (!phone_) {
        phone_ = options_.phone ? options_.phone : SIPPhone::defaultPhone();
    }
    return phone_;
}

std::shared_ptr<CVXInterceptedMessageChannel> CorvexInfrastructure::p_messageChannel() {
    std::lock_guard lock(mutex_);
    if (!messageChannel_) {
        messageChannel_ =
            CVXInterceptedMessageChannel::create(CVXXMPPMessageChannel::create(stream_));
    }
    return messageChannel_;
}

std::shared_ptr<CVXInterceptedRequestChannel> CorvexInfrastructure::p_requestChannel() {
    // Fetched before the lock below, because sipPhone() locks mutex_ itself.
    auto phone = sipPhone();
    std::lock_guard lock(mutex_);
    if (requestChannel_) {
        return requestChannel_;
    }
    auto aggregate = std::make_shared<CVXAggregateRequestChannel>();
    aggregate->addRequestChannel(CVXXMPPRequestChannel::create(stream_));
    // A composite of its own: the REST services read this table's addresses.
    aggregate->addRequestChannel(std::make_shared<CVXHTTPRequestChannel>(
        std::make_shared<CVXHTTPRequestDoer>(CVXRegisteredRequestDoers())));
    requestChannel_ = std::make_shared<CVXInterceptedRequestChannel>(aggregate);

    // The addresses are copied once, when the channel is first built, and the pipeline keeps them
    // from then on.
    CVXLoginDependencies deps;
    deps.stream = stream_;
    deps.phone = phone;
    deps.dataStorager = dataStorager_;
    deps.resourceStorager = resourceStorager_;
    deps.xmppServer = text("URL_XMPP_SERVER");
    deps.xmppDomain = text("URL_XMPP_DOMAIN");
    deps.xmppResource = text("STR_XMPP_RESOURCE");
    deps.xmppCAFile = text("STR_XMPP_CA_FILE");
    deps.sipServer = text("URL_SIP_SERVER");
    deps.connectTimeout = options_.xmppConnectTimeout;
    loginPipeline_ = CVXLoginPipeline::create(std::move(deps));
    // The order of the login and logout steps: the chain returns through them
    // backwards, so a login's answer meets SIP first, then XMPP, then storage.
    requestChannel_->installInterceptor(
        std::make_shared<CVXStoragerLoginRequestInterceptor>(loginPipeline_));
    // Kept in a local, like sipLogin below, because setNoticeSenders() needs it after the
    // installation.
    auto xmppLogin = std::make_shared<CVXXMPPLoginRequestInterceptor>(loginPipeline_);
    requestChannel_->installInterceptor(xmppLogin);
    requestChannel_->installInterceptor(
        std::make_shared<CVXXMPPLogoutRequestInterceptor>(loginPipeline_));
    auto sipLogin = std::make_shared<CVXSIPLoginRequestInterceptor>(loginPipeline_);
    requestChannel_->installInterceptor(sipLogin);
    requestChannel_->installInterceptor(
        std::make_shared<CVXSIPLogoutRequestInterceptor>(loginPipeline_));
    loginPipeline_->setNoticeSenders(sipLogin, xmppLogin);
    return requestChannel_;
}

std::shared_ptr<CVXMessageChannel> CorvexInfrastructure::messageChannel() {
    return p_messageChannel();
}

std::shared_ptr<CVXRequestChannel> CorvexInfrastructure::requestChannel() {
    return p_requestChannel();
}

std::shared_ptr<CVXDataStorager> CorvexInfrastructure::dataStorager() {
    return dataStorager_;
}

std::shared_ptr<CVXResourceStorager> CorvexInfrastructure::resourceStorager() {
    return resourceStorager_;
}

CVXValue CorvexInfrastructure::environmentVariables() {
    return envVariables_;
}

std::string CorvexInfrastructure::version() {
    return text("STR_APP_VERSION");
}

void CorvexInfrastructure::setUp() {
    {
        std::lock_guard lock(mutex_);
        if (setUp_ || tornDown_) {
            return;
        }
        setUp_ = true;
    }
    // The intervals and delays are set before activate() puts the reconnecting to work on the
    // stream.
    stream_->setKeepAliveInterval(std::chrono::seconds(30));
    reconnect_->setConnectTimeout(options_.xmppConnectTimeout);
    if (const auto& delays = options_.xmppReconnectDelays) {
        reconnect_->setReconnectDelay(delays->first, delays->second);
    }
    reconnect_->setAutoReconnect(true);
    reconnect_->activate(stream_);
    (void)sipPhone();
    // Can't move to the constructor: weak_from_this() is still empty there.
    CVXChannelContext::current().setInfrastructure(weak_from_this());
}

void CorvexInfrastructure::tearDown() {
    // The first caller does the work; a later or concurrent one returns at once, perhaps before
    // that work is finished. The destructor relies on this after an explicit tearDown().
    if (tornDown_.exchange(true)) {
        return;
    }
    std::shared_ptr<CVXLoginPipeline> pipeline;
    std::shared_ptr<SIPPhone> phone;
    std::shared_ptr<CVXInterceptedRequestChannel> requests;
    std::shared_ptr<CVXInterceptedMessageChannel> messages;
    {
        // Only copies are taken under the lock. The calls below run without it, so code they reach
        // can call back into methods that lock mutex_. What was never built stays null and is
        // skipped.
        std::lock_guard lock(mutex_);
        pipeline = loginPipeline_;
        phone = phone_;
        requests = requestChannel_;
        messages = messageChannel_;
    }
    // A login under way hears that it ended instead of never hearing back.
    if (pipeline) {
        pipeline->shutdown();
    }
    // Comes before the disconnect, so that the intended close isn't answered with a new
    // connection.
    reconnect_->deactivate();
    if (stream_->isConnected()) {
        stream_->disconnectAfterSending();
    }
    if (phone) {
        phone->unregisterFromServer();
    }
    // The interceptors (the modules' filters among them) hold this
    // infrastructure: kept in its channels they would keep it, and the
    // modules, for ever. Nothing is sent or heard through it from now on.
    if (requests) {
        requests->uninstallAllInterceptors();
    }
    if (messages) {
        messages->uninstallAllInterceptors();
    }
}

// The first use builds the channel with its login steps, so an interceptor added here always comes
// after them. As answers return backwards, it sees a login's answer before those steps do.
void CorvexInfrastructure::installRequestInterceptor(
    std::shared_ptr<CVXRequestInterceptor> interceptor) {
    p_requestChannel()->installInterceptor(std::move(interceptor));
}

void CorvexInfrastructure::uninstallRequestInterceptor(
    std::shared_ptr<CVXRequestInterceptor> interceptor) {
    p_requestChannel()->uninstallInterceptor(interceptor);
}

void CorvexInfrastructure::installMessageInterceptor(
    std::shared_ptr<CVXMessageInterceptor> interceptor) {
    p_messageChannel()->installInterceptor(std::move(interceptor));
}

void CorvexInfrastructure::uninstallMessageInterceptor(
    std::shared_ptr<CVXMessageInterceptor> interceptor) {
    p_messageChannel()->uninstallInterceptor(interceptor);
}

// Without a result block nothing is sent. Null properties are left out of the request instead of
// being set as null.
void CorvexInfrastructure::postRequest(uint64_t typeCode, const RequestProperties& properties,
                                       RequestResult result) {
    if (!result) {
        return;
    }
    auto request = CVXRequest::requestWithTypeCode(typeCode);
    for (const auto& [name, value] : properties) {
        if (!value.isNull()) {
            request->setProperty(name, value);
        }
    }
    // The block owns the result callback and doesn't capture this object. A null response is
    // replaced, so the callback always gets a status and a body.
    p_requestChannel()->postRequest(request, [result = std::move(result)](CVXResponsePtr response) {
        if (!response) {
            response = CVXResponse::noResponse();
        }
        result(response->status(), response->body());
    });
}
