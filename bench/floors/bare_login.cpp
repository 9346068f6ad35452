// The floor of a login's memory: the three logins the application makes,
// done with the bare libraries against the local ship: REST with libcurl,
// the SIP registration with liblinphone, the XMPP stream with libstrophe
// (TLS, SASL, presence). Then the logouts, and the program ends.
//
// With --window it also shows a bare GTK 3 window that draws one line with
// Pango (as bench/floors/bare_gtk_window.cpp) and stays logged in until it is
// ended: the floor of the logged-in window. With --screen BUNDLE-FOLDER the
// window draws the first logged-in screen instead, with its pictures from the
// application's bundle folder and the account's store held open
// (bench/floors/MessagesScreen.h): the fair floor of the logged-in window.
//
//   bare_login ENVIRONMENT-FILE LOGIN [--window | --screen BUNDLE-FOLDER]
//   (the password on stdin)
//
// Prints "logged in" once all three are in (and the window drawn), "logged
// out" after the logouts; exits 1 when a login fails.
#include <curl/curl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <linphone/core.h>
#include <strophe.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench/floors/MessagesScreen.h"
#include "bench/floors/PangoLine.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The first '=' splits a line, so a value may hold more of them: A=b=c gives key A the value b=c.
// Nothing is trimmed, and a repeated key keeps its last value. A file that cannot be opened gives
// an empty map, which main then reports as a missing key.
std::map<std::string, std::string> readEnvironment(const std::string& path) {
    std::map<std::string, std::string> vars;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (!line.empty() && line[0] != '#' && eq != std::string::npos) {
            vars[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return vars;
}

// --- REST ---------------------------------------------------------------

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    // curl aborts the transfer when the count returned differs from the bytes it handed over.
    return size * count;
}

// The body of a JSON POST's answer; empty when it failed.
std::string post(const std::string& url, const std::string& body) {
    CURL* curl = curl_easy_init();
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Only a failed transfer counts as a failure: an HTTP error status still gives CURLE_OK, and
    // its body is returned for the caller to look through.
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok ? answer : std::string();
}

// The token of the answer (the ship's names are digits and letters: no
// escaping needed); empty when refused.
std::string restLogin(const std::string& base, const std::string& login,
                      const std::string& password) {
    std::string answer =
        post(base + "user/service/rest/sso/login",
             R"({"UserEntity":{"loginname":")" + login + R"(","pwd":")" + password + R"("}})");
    // A plain text search, not a JSON parse: key, colon and opening quote must stand together
    // without spaces, or the login counts as refused.
    auto at = answer.find("\"token\":\"");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the 9 characters of the searched text. In {"token":"ab12"} the match is at 1, the
    // token starts at 10 and the closing quote is at 14, which leaves the 4 characters ab12.
    at += 9;
    return answer.substr(at, answer.find('"', at) - at);
}

// --- SIP ----------------------------------------------------------------

struct Sip {
    // Starts the core last, once the folders, the switched-off features and the transports are in
    // place. After that the registration moves only while iterateUntil calls
    // linphone_core_iterate.
    explicit Sip(const fs::path& dir) {
        LinphoneFactory* factory = linphone_factory_get();
        std::string data = dir.string() + "/";
        linphone_logging_service_set_log_level(linphone_logging_service_get(),
                                               LinphoneLogLevelFatal);
        // Set before the core is made, so that its files land in this run's folder and not in the
        // user's own.
        linphone_factory_set_data_dir(factory, data.c_str());
        linphone_factory_set_config_dir(factory, data.c_str());
        LinphoneConfig* config = linphone_factory_create_config(factory, nullptr);
        linphone_config_set_int(config, "net", "enable_nat_helper", 0);
        core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
        linphone_config_unref(config);
        linphone_core_enable_ipv6(core, FALSE);
        linphone_core_enable_video_capture(core, FALSE);
        linphone_core_enable_video_display(core, FALSE);
        linphone_core_enable_friend_list_subscription(core, FALSE);
        linphone_core_enable_lime_x3dh(core, FALSE);
        LinphoneTransports* transports = linphone_factory_create_transports(factory);
        // A random port avoids a clash with another SIP program on this machine. With TCP and TLS
        // disabled, the REGISTER goes over UDP.
        linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_RANDOM);
        linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
        linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
        linphone_core_set_transports(core, transports);
        linphone_transports_unref(transports);
        linphone_core_start(core);
    }
    ~Sip() {
        linphone_core_stop(core);
        linphone_core_unref(core);
    }

    // Only prepares the registration; its outcome shows in state() once the loop runs. Call it
    // once per Sip, as state() and unregister() follow the one account kept here.
    void registerAt(const std::string& server, const std::string& user,
                    const std::string& password) {
        LinphoneFactory* factory = linphone_factory_get();
        LinphoneAccountParams* params = linphone_core_create_account_params(core);
        LinphoneAddress* identity =
            linphone_factory_create_address(factory, ("sip:" + user + "@" + server).c_str());
        linphone_account_params_set_identity_address(params, identity);
        linphone_address_unref(identity);
        linphone_account_params_set_server_addr(params, ("sip:" + server).c_str());
        linphone_account_params_enable_register(params, TRUE);
        account = linphone_core_create_account(core, params);
        linphone_account_params_unref(params);
        LinphoneAuthInfo* auth = linphone_factory_create_auth_info(
            factory, user.c_str(), nullptr, password.c_str(), nullptr, nullptr, nullptr);
        // The credentials go in before the account, so that they are at hand when the server
        // answers the first REGISTER with a challenge.
        linphone_core_add_auth_info(core, auth);
        linphone_auth_info_unref(auth);
        linphone_core_add_account(core, account);
        linphone_core_set_default_account(core, account);
    }
    LinphoneRegistrationState state() const {
        return account ? linphone_account_get_state(account) : LinphoneRegistrationNone;
    }
    void unregister() {
        if (account) {
            // The parameters of a live account are read-only, so a copy is changed and set again.
            // With registration turned off the core un-registers, which again needs the loop to
            // run.
            LinphoneAccountParams* params =
                linphone_account_params_clone(linphone_account_get_params(account));
            linphone_account_params_enable_register(params, FALSE);
            linphone_account_set_params(account, params);
            linphone_account_params_unref(params);
        }
    }

    LinphoneCore* core = nullptr;
    LinphoneAccount* account = nullptr;
};

// --- XMPP ---------------------------------------------------------------

struct Xmpp {
    // The context needs the initialised library and the connection needs the context, so the
    // destructor undoes the three in reverse order.
    Xmpp() {
        xmpp_initialize();
        ctx = xmpp_ctx_new(nullptr, nullptr);
        conn = xmpp_conn_new(ctx);
    }
    ~Xmpp() {
        xmpp_conn_release(conn);
        xmpp_ctx_free(ctx);
        xmpp_shutdown();
    }

    // True says only that the connection is under way; the result comes through onConnection. That
    // callback gets this object's address, so the Xmpp must stay in place while the connection
    // lives.
    bool connect(const std::string& server, const std::string& jid, const std::string& password,
                 const std::string& caFile) {
        // With mandatory TLS the login fails when the server offers no encryption, rather than
        // going on in plain text.
        xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
        xmpp_conn_set_jid(conn, jid.c_str());
        xmpp_conn_set_pass(conn, password.c_str());
        xmpp_conn_set_cafile(conn, caFile.c_str());
        // The server is written as host:port and cut at its last colon: ship.local:5222 gives the
        // host ship.local and the port 5222. std::stoi throws when the port is not a number.
        auto colon = server.rfind(':');
        return xmpp_connect_client(conn, server.substr(0, colon).c_str(),
                                   static_cast<unsigned short>(std::stoi(server.substr(colon + 1))),
                                   onConnection, this) == XMPP_EOK;
    }
    // Called from within xmpp_run_once, so on the thread that runs iterateUntil; the two flags
    // therefore need no lock. The connect event comes after TLS and SASL have succeeded.
    static void onConnection(xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*,
                             void* data) {
        auto* self = static_cast<Xmpp*>(data);
        if (event == XMPP_CONN_CONNECT) {
            xmpp_stanza_t* presence = xmpp_presence_new(xmpp_conn_get_context(conn));
            xmpp_send(conn, presence);
            xmpp_stanza_release(presence);
            self->connected = true;
        } else {
            // A refused login ends here as much as a finished logout does. connected stays true
            // after a logout, so ended is the flag to wait for then.
            self->ended = true;
        }
    }

    xmpp_ctx_t* ctx = nullptr;
    xmpp_conn_t* conn = nullptr;
    bool connected = false;
    bool ended = false;
};

// --- the run ------------------------------------------------------------

std::atomic<bool> gStop{false};
// Set by onDraw on the GTK thread and read on the login thread, hence atomic; gStop crosses
// between the same two threads.
std::atomic<bool> gWindowDrawn{false};

struct Login {
    std::map<std::string, std::string> env;
    std::string name;
    std::string password;
    fs::path dir;
    // True for --screen as well as for --window.
    bool window = false;
};

// Runs both libraries' loops on this thread until `done` holds or `limit` passes.
template <class F>
bool iterateUntil(Sip& sip, Xmpp& xmpp, F done,
                  std::chrono::seconds limit = std::chrono::seconds(20)) {
    // done is tested before the deadline, so a condition that already holds returns true at once,
    // without a turn of the loops.
    auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        linphone_core_iterate(sip.core);
        // Waits up to 5 ms for XMPP traffic, which also keeps this loop from spinning.
        xmpp_run_once(xmpp.ctx, 5);
    }
    return true;
}

// Returns the exit status. REST goes first and blocks, so a refused login ends the run before any
// SIP or XMPP object exists. main has checked the keys read with at(). On the later returns the
// destructors close XMPP first, then SIP.
int run(const Login& login) {
    const std::string rest = login.env.at("URL_REST_USER");
    std::string token = restLogin(rest, login.name, login.password);
    if (token.empty()) {
        std::printf("REST login refused\n");
        return 1;
    }
    Sip sip(login.dir);
    sip.registerAt(login.env.at("URL_SIP_SERVER"), login.name, login.password);
    Xmpp xmpp;
    const std::string jid = login.name + "@" + login.env.at("URL_XMPP_DOMAIN") + "/bare";
    if (!xmpp.connect(login.env.at("URL_XMPP_SERVER"), jid, login.password,
                      login.env.at("STR_XMPP_CA_FILE"))) {
        std::printf("XMPP connection not started\n");
        return 1;
    }
    // Waits until SIP and XMPP have each settled, for good or bad, so that a refusal by both is
    // noticed without sitting out the 20 seconds. The conditions after the wait then tell success
    // from failure.
    if (!iterateUntil(sip, xmpp,
                      [&] {
                          return (sip.state() == LinphoneRegistrationOk ||
                                  sip.state() == LinphoneRegistrationFailed) &&
                                 (xmpp.connected || xmpp.ended) && (!login.window || gWindowDrawn);
                      }) ||
        sip.state() != LinphoneRegistrationOk || !xmpp.connected) {
        std::printf("SIP or XMPP login failed\n");
        return 1;
    }
    std::printf("logged in\n");
    std::fflush(stdout);
    if (login.window) {
        // Keeps the registration and the stream alive until a signal sets gStop. A signal that
        // came during the login is still seen here and leads straight to the logouts.
        iterateUntil(
            sip, xmpp, [] { return gStop.load(); }, std::chrono::hours(24));
    }
    post(rest + "user/service/rest/sso/logout", R"({"SSOEntity":{"token":")" + token + R"("}})");
    sip.unregister();
    xmpp_disconnect(xmpp.conn);
    // Both logouts have only been started and need the loop to finish. Progress does not count as
    // done, because the un-registration passes through it before it is answered. The wait lasts
    // about 20 seconds at most.
    iterateUntil(sip, xmpp, [&] {
        return sip.state() != LinphoneRegistrationOk &&
               sip.state() != LinphoneRegistrationProgress && xmpp.ended;
    });
    std::printf("logged out\n");
    std::fflush(stdout);
    return 0;
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer screen) {
    if (screen) {
        static_cast<const barewindow::MessagesScreen*>(screen)->draw(cr);
    } else {
        barewindow::drawWelcomeLine(cr);
    }
    gWindowDrawn = true;
    return TRUE;
}

// Ended by a signal: the logouts run, then the window closes.
gboolean onSignal(gpointer) {
    // GLib calls this from the main loop, not from inside the signal handler. gtk_main goes on
    // running: run sees the flag and logs out, and the idle call queued in main then quits the
    // loop.
    gStop = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

// Exits with 2 for a bad call or setup, otherwise with run's status. Without a window, run works
// on this thread; with one, GTK keeps this thread and run gets its own, as its loop would block
// the drawing.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bare_login ENVIRONMENT-FILE LOGIN [--window | --screen "
                     "BUNDLE-FOLDER]\n");
        return 2;
    }
    Login login;
    login.env = readEnvironment(argv[1]);
    login.name = argv[2];
    const bool screen = argc > 4 && std::strcmp(argv[3], "--screen") == 0;
    login.window = screen || (argc > 3 && std::strcmp(argv[3], "--window") == 0);
    std::getline(std::cin, login.password);
    for (const char* key : {"URL_REST_USER", "URL_SIP_SERVER", "URL_XMPP_SERVER", "URL_XMPP_DOMAIN",
                            "STR_XMPP_CA_FILE"}) {
        if (!login.env.count(key)) {
            std::fprintf(stderr, "bare_login: %s missing from %s\n", key, argv[1]);
            return 2;
        }
    }
    // liblinphone's files go to a folder of this run's own.
    std::string tmpl = (fs::temp_directory_path() / "corvex-bare-login-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real folder name
    // afterwards.
    if (!mkdtemp(tmpl.data())) {
        return 2;
    }
    login.dir = tmpl;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    if (!login.window) {
        status = run(login);
    } else {
        gtk_init(&argc, &argv);
        std::unique_ptr<barewindow::MessagesScreen> shown;
        if (screen) {
            shown = std::make_unique<barewindow::MessagesScreen>(argv[4], login.dir.string());
            if (!shown->ok()) {
                std::fprintf(stderr, "bare_login: the screen's pictures or store are missing\n");
                // The screen was given this folder for its store, so it goes before the folder
                // does.
                shown.reset();
                std::error_code error;
                fs::remove_all(login.dir, error);
                return 2;
            }
        }
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 320, 568);
        GtkWidget* area = gtk_drawing_area_new();
        gtk_container_add(GTK_CONTAINER(window), area);
        // The handler gets a bare pointer, null for --window; shown keeps the screen alive until
        // gtk_main has returned.
        g_signal_connect(area, "draw", G_CALLBACK(onDraw), shown.get());
        g_unix_signal_add(SIGTERM, onSignal, nullptr);
        g_unix_signal_add(SIGINT, onSignal, nullptr);
        gtk_widget_show_all(window);
        std::thread logins([&] {
            status = run(login);
            // gtk_main_quit has to run on the GTK thread, so it is queued there. If run fails
            // before gtk_main has started, the call waits in the queue and ends the loop once it
            // runs.
            g_idle_add(
                [](gpointer) {
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        });
        gtk_main();
        // status is written on the login thread, so it may be read only after this join.
        logins.join();
    }
    curl_global_cleanup();
    std::error_code error;
    fs::remove_all(login.dir, error);
    return status;
}
