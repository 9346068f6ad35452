/*
 * Runs an HTTP server on the loopback address that plays the ship's REST, resource and presence
 * services from data held in memory. A service request is first recorded, then answered by the
 * canned reply that fits it, or else by the route's own handler. Handlers run on the server's
 * threads while the owner calls the public methods from another, so both sides meet in Impl under
 * one mutex. That mutex is not recursive: code that holds it must not call a helper that takes it.
 * Routes are set up in the constructor, start() binds and serves, and stop() frees the held
 * requests before it joins the thread. Once joinShip() has named a folder, names, passwords,
 * presence and feedback also go through files there.
 */
#include "tools/ship/RestPeer.h"

#include "tools/ship/RestPeerRoutes.h"
#include "tools/ship/ShipPaths.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace ship {

using nlohmann::json;

namespace {

// A bare address as the ship's XMPP server names the file that says it is on
// line: every byte but an ASCII letter or digit as %xx, so that no address
// makes another path.
std::string presenceFileName(const std::string& jid) {
    static const char hex[] = "0123456789abcdef";
    std::string name;
    // The bytes are taken as unsigned: with a signed char, a byte above 127 would shift to a
    // negative index into the digits.
    for (unsigned char c : jid) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += char(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    return name;
}

// Writes all of `text` to `fd`; a reader that has gone is a failure, not a
// signal that ends the process.
bool writeAll(int fd, const std::string& text) {
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // SIGPIPE is blocked for this thread only, and the old mask is kept, so that the rest of the
    // process sees no change.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    size_t done = 0;
    bool broken = false;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            broken = errno == EPIPE;
            break;
        }
        // A pipe may take only part of the text at a time; the next round goes on from the first
        // byte not yet written.
        done += size_t(n);
    }
    if (broken) {
        // The failed write left a SIGPIPE pending on this thread. It is taken here, with a zero
        // timeout so that the call never waits; otherwise it would be delivered as soon as the old
        // mask is back.
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return done == text.size();
}

// tools/ship/ship-password.sh DIR LOGIN, the password on its standard input
// (never in an argument, which anyone on the machine can read).
bool runPasswordScript(const std::string& dir, const std::string& login,
                       const std::string& password) {
    int in[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the copy made as its
    // standard input. If the child held the writing end, it would never see the end of its own
    // input.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::string bash = "bash", script = shipToolsDir() + "/ship-password.sh";
    std::string dirArg = dir, loginArg = login;
    // The argument array wants writable char pointers, hence the local string copies, which must
    // live until the spawn call has returned.
    char* argv[] = {bash.data(), script.data(), dirArg.data(), loginArg.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(in[1]);
        return false;
    }
    // The parent's reading end is closed by now, so if the script exits early the write fails
    // instead of filling a pipe that nobody reads.
    bool written = writeAll(in[1], password + "\n");
    ::close(in[1]);
    // The writing end is closed before the wait: a script that reads to the end of its input would
    // otherwise never finish, and neither would this call.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Success needs the whole password delivered and a normal exit with code 0; a script ended by
    // a signal counts as failed.
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

json envelope(int64_t code, const std::string& message = {}) {
    // The message key is left out when there is no message, so a plain success holds the code
    // alone.
    json result = {{"errorCode", code}};
    if (!message.empty()) {
        result["errorMessage"] = message;
    }
    return result;
}

// The passengers and public accounts on board.
json initialUsers() {
    // The entries differ on purpose in the fields they have, so code that reads a user must allow
    // for a missing one: 1002 has no phone, 1003 no boat card, and 2001 neither a password nor a
    // real name. All ids lie below 3000, where nextUserId starts.
    return json::array({
        {{"id", 1001},
         {"loginname", "alice"},
         {"pwd", "secret"},
         {"name", "Alice"},
         {"realname", "Alice Liddell"},
         {"boatcard", "AB123"},
         {"room", "A-1024"},
         {"photo", "photos/1001.png"},
         {"phone", "0812345"},
         {"sex", 2},
         {"age", 30},
         {"usertype", 1},
         {"cansearch", true}},
        {{"id", 1002},
         {"loginname", "张三"},
         {"pwd", "secret"},
         {"name", "三"},
         {"boatcard", "CD9"},
         {"sex", 1},
         {"usertype", 1}},
        {{"id", 1003},
         {"loginname", "13800138"},
         {"pwd", "secret"},
         {"name", "Bob"},
         {"phone", "0854321"},
         {"usertype", 1}},
        {{"id", 2001},
         {"loginname", "cruiseinfo"},
         {"name", "Cruise Info"},
         {"signature", "News from the bridge"},
         {"roomtelephone", "8000"},
         {"photo", "photos/2001.png"},
         {"usertype", 5}},
    });
}

std::string plistText(const ShipManifest& m) {
    // A property list writes a boolean as an element of its own, not as text inside a string
    // element.
    auto boolean = [](bool b) { return b ? "<true/>" : "<false/>"; };
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>items</key><array><dict>
<key>metadata</key><dict>
<key>bundle-version</key><string>)") +
           m.bundleVersion + "</string>\n<key>updateforce</key>" + boolean(m.updateForce) +
           "\n<key>summary</key><string>" + m.summary + "</string>\n<key>wifi-ssid</key><string>" +
           m.wifiSSID + "</string>\n<key>image</key>" + boolean(m.imageAllowed) +
           "\n</dict></dict></array></dict></plist>\n";
}

}  // namespace

void replyJson(httplib::Response& res, const json& body) {
    // Bytes that are not UTF-8 are replaced rather than making dump throw, so a request that sent
    // broken text still gets its reply. Other characters stay as UTF-8 and are not escaped.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void replyOk(httplib::Response& res, json result) {
    // The code is set last and overrides one the caller put in. A null result turns into an object
    // here, so a reply without data is just the code 0.
    result["errorCode"] = 0;
    replyJson(res, {{"Result", result}});
}

void replyFailed(httplib::Response& res, const std::string& message, int64_t code) {
    replyJson(res, {{"Result", envelope(code, message)}});
}

json entityOf(const httplib::Request& req, const char* key) {
    // With exceptions off, bad JSON gives a discarded value, which is no object and so ends as
    // null below.
    json body = json::parse(req.body, nullptr, false);
    // Null means the body was refused. An empty entity such as {"UserEntity": {}} is accepted and
    // comes back as an empty object, so callers test for null and not for emptiness.
    return body.is_object() && body.size() == 1 && body.contains(key) && body[key].is_object()
               ? body[key]
               : json();
}

namespace {
// The ship spells every passenger's name in pinyin for the search: lower
// case, without spaces ("李雷" gives "lilei").
std::string pinyinOf(const std::string& name) {
    static std::mutex mutex;
    // Built once, on first use, as making a transliterator is costly. If ICU cannot build it the
    // pointer stays null, and every name then gets an empty spelling.
    static icu::Transliterator* latin = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* t =
            icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status);
        return U_SUCCESS(status) ? t : nullptr;
    }();
    if (!latin) {
        return "";
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    {
        // The one transliterator is shared by the server's threads, so its use is serialized; the
        // text itself is local and needs no lock.
        std::lock_guard lock(mutex);
        latin->transliterate(text);
    }
    // The second transform has already dropped the tone marks, so only case and spaces remain: "Li
    // Lei" becomes "li lei", then "lilei".
    text.toLower();
    std::string out;
    text.toUTF8String(out);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}
}  // namespace

json publicUser(json user) {
    // The user comes by value, so the password is removed from the copy that is sent and stays in
    // the stored record.
    user.erase("pwd");
    // The nickname is used when it is a non-empty string, else the real name, else null. The
    // conditional yields a temporary that the reference keeps alive, so adding a key to the user
    // below cannot disturb it.
    const json& name = user.contains("name") && user["name"].is_string() && user["name"] != ""
                           ? user["name"]
                           : user.value("realname", json());
    // A spelling already stored with the user wins over a computed one.
    if (!user.contains("pinyinname") && name.is_string()) {
        user["pinyinname"] = pinyinOf(name.get<std::string>());
    }
    return user;
}

int64_t nextUserId(const json& users) {
    // Ids given out start at 3000 and then go one above the highest in use: with 3000 and 3004
    // present the next is 3005. The caller must keep the list locked until the new user is in it,
    // or two users could get the same id.
    int64_t next = 3000;
    for (const auto& u : users) {
        if (u.contains("id") && u["id"].is_number_integer()) {
            next = std::max(next, u["id"].get<int64_t>() + 1);
        }
    }
    return next;
}

bool readCount(const std::string& text, int64_t* out) {
    // Nine digits at most, so the conversion cannot overflow or throw. "007" gives 7, while "",
    // "-1", "+5" and " 5" are refused and leave the output untouched.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *out = std::stoll(text);
    return true;
}

struct RestPeer::Impl {
    httplib::Server server;
    std::thread thread;
    // 0 before the first start, and -1 after a bind that failed.
    int port = 0;

    // Guards the fields below; the server, the thread and the port above are used without it.
    mutable std::mutex mutex;
    std::condition_variable released;
    // Requests waiting in waitForRelease right now, while releasedReplies counts those that have
    // left it.
    size_t held = 0;
    size_t releasedReplies = 0;
    // Goes up by one with each releaseHeld, which is how a waiting request tells a release meant
    // for it from an earlier one.
    uint64_t generation = 0;
    // Set by stop() and not cleared again: from then on waitForRelease returns at once.
    bool stopping = false;

    std::vector<RecordedRequest> recorded;
    // Keyed by method and path prefix, so each pair has at most one reply.
    std::map<std::pair<std::string, std::string>, CannedReply> canned;
    json users = initialUsers();
    ShipManifest manifest;
    std::set<std::string> online{"alice@ship.local"};
    // Empty until joinShip; while it is, no names or feedback are written and password changes
    // succeed without running the script.
    std::string shipDir;
    std::map<std::string, std::string> resources{{"res-welcome", "welcome aboard"}};
    int64_t nextResource = 1;

    // The name each passenger goes by, as last written for the XMPP server.
    std::map<std::string, std::string> publishedNames;

    void routes();
    void serviceRoutes();
    void publishNames();
    void waitForRelease();
    void record(const httplib::Request& req);
    bool replyCanned(const httplib::Request& req, httplib::Response& res);
    // A service route: recorded, and answered by a canned reply when a test set one.
    void get(const std::string& pattern, httplib::Server::Handler handler);
    void post(const std::string& pattern, httplib::Server::Handler handler);
    json findUser(const std::string& key, const json& value);
};

// The XMPP server's group service names an invited passenger by the name he
// goes by here (his nickname, else his real name): one file per login under
// the ship's xmpp/names, written (whole, then moved in) when it changes.
// Called with the lock held.
void RestPeer::Impl::publishNames() {
    if (shipDir.empty()) {
        return;
    }
    const auto dir = std::filesystem::path(shipDir) / "xmpp" / "names";
    std::error_code ec;
    // An error here is not looked at: if the folder is missing, opening each file below fails and
    // that name is skipped.
    std::filesystem::create_directories(dir, ec);
    for (const auto& u : users) {
        const std::string login = u.value("loginname", "");
        // A login that is no plain file name has no file: the service then
        // names him by his login.
        if (login.empty() || login[0] == '.' || login.find('/') != std::string::npos ||
            login.find('\0') != std::string::npos) {
            continue;
        }
        std::string name = u.value("name", "");
        if (name.empty()) {
            name = u.value("realname", "");
        }
        auto known = publishedNames.find(login);
        // A name already written is not written again, so calling this after any change to the
        // users costs little.
        if (known != publishedNames.end() && known->second == name) {
            continue;
        }
        const auto file = dir / login;
        // In the same folder as the final file, so the rename stays within one file system and
        // replaces the old file in one step; a reader finds the old name or the new one. For
        // "alice" this is ".alice.new".
        const auto partial = dir / ("." + login + ".new");
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out << name;
            if (!out) {
                continue;
            }
        }
        // The inner block has closed the stream by now, so the text is flushed before the file is
        // moved.
        std::filesystem::rename(partial, file, ec);
        if (!ec) {
            // Noted only after the move succeeded, so a name that could not be moved in is tried
            // again on the next call.
            publishedNames[login] = name;
        }
    }
}

void RestPeer::Impl::waitForRelease() {
    std::unique_lock lock(mutex);
    // Each request waits for the generation to move on from the one it found. If two arrive at
    // generation 4, a release makes it 5 and frees both; a third that arrives then notes 5 and
    // waits for the next release. The caller must not hold the mutex.
    uint64_t mine = generation;
    ++held;
    released.wait(lock, [&] { return generation != mine || stopping; });
    --held;
    ++releasedReplies;
}

void RestPeer::Impl::record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    for (const auto& [name, value] : req.params) {
        // The parameters are stored apart from the target, which keeps the query as it was sent.
        r.query.emplace(name, value);
    }
    r.contentType = req.get_header_value("Content-Type");
    // A multipart request has its content kept as parts, and the recorded body then stays empty.
    if (req.is_multipart_form_data()) {
        for (const auto& [name, file] : req.files) {
            r.parts.push_back({file.name, file.filename, file.content_type, file.content});
        }
    } else {
        r.body = req.body;
    }
    // The record is built without the lock, as nobody else can see it yet; only the append needs
    // it.
    std::lock_guard lock(mutex);
    recorded.push_back(std::move(r));
}

bool RestPeer::Impl::replyCanned(const httplib::Request& req, httplib::Response& res) {
    std::optional<CannedReply> reply;
    {
        std::lock_guard lock(mutex);
        // The longest matching prefix wins, whatever order the replies were set in: for
        // "/user/service/rest/x", a reply for "/user/service" beats one for "/user". An empty
        // prefix fits every path of its method.
        size_t best = 0;
        for (const auto& [key, value] : canned) {
            if (key.first == req.method &&
                req.path.compare(0, key.second.size(), key.second) == 0 &&
                key.second.size() >= best) {
                best = key.second.size();
                // Copied so that the lock can be let go before waitForRelease takes it again. It
                // also fixes the choice: a reply changed or cleared while this request is held
                // does not affect it.
                reply = value;
            }
        }
    }
    if (!reply) {
        return false;
    }
    if (reply->hold) {
        waitForRelease();
    }
    res.status = reply->status;
    if (reply->partial) {
        // The provider runs after this function has returned, so the body is shared with it rather
        // than referenced.
        auto body = std::make_shared<std::string>(reply->body);
        res.set_content_provider(body->size(), reply->contentType,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The full length is announced but only half is sent: of a
                                     // 10-byte body the client gets 5 bytes and then a closed
                                     // connection.
                                     if (offset == 0 && body->size() > 1) {
                                         sink.write(body->data(), body->size() / 2);
                                     }
                                     return false;  // drops the connection mid-body
                                 });
    } else {
        res.set_content(reply->body, reply->contentType);
    }
    return true;
}

void RestPeer::Impl::get(const std::string& pattern, httplib::Server::Handler handler) {
    server.Get(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        // Recorded before any reply is chosen, so a request can be seen in requests() even while
        // its reply is held. No lock is held when the handler runs; it takes the mutex itself
        // where needed.
        record(req);
        if (!replyCanned(req, res)) {
            handler(req, res);
        }
    });
}

void RestPeer::Impl::post(const std::string& pattern, httplib::Server::Handler handler) {
    server.Post(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        record(req);
        if (!replyCanned(req, res)) {
            handler(req, res);
        }
    });
}

json RestPeer::Impl::findUser(const std::string& key, const json& value) {
    // The user is returned as a copy, so the caller can read it without the lock; changes to it do
    // not reach the list.
    std::lock_guard lock(mutex);
    for (const auto& user : users) {
        // Types must agree as well: the text "1001" does not match the number 1001. The first
        // match wins, and null means there is none.
        if (user.contains(key) && user[key] == value) {
            return user;
        }
    }
    return nullptr;
}

void RestPeer::Impl::serviceRoutes() {
    const std::string user = "/user/service/rest/";
    // JSON POST bodies of the user service: one entity object, else a failure.
    auto entity = entityOf;
    // The helpers are given by position, so their order must follow RestRoutes. Through them the
    // route families reach the state without seeing Impl.
    RestRoutes families{
        [this](const std::string& pattern, httplib::Server::Handler handler) {
            get(pattern, std::move(handler));
        },
        [this](const std::string& pattern, httplib::Server::Handler handler) {
            post(pattern, std::move(handler));
        },
        [this](const std::string& key, const json& value) { return findUser(key, value); },
        [this](const std::function<void(json&)>& block) {
            // The block runs with the mutex held, so it must not look up users, publish names or
            // change passwords through the other helpers: each of those takes the same mutex and
            // would deadlock.
            std::lock_guard lock(mutex);
            block(users);
        },
        [this] {
            std::lock_guard lock(mutex);
            publishNames();
        },
        [this](const std::string& loginname, const std::string& password) {
            std::string dir;
            {
                // Only the folder is read under the lock. The script is a child process that is
                // waited for, and other requests must not stall meanwhile.
                std::lock_guard lock(mutex);
                dir = shipDir;
            }
            return dir.empty() || runPasswordScript(dir, loginname, password);
        }};
    addAccountRoutes(families);
    addLoginRoutes(families);
    addOrderRoutes(families);
    addUserRoutes(families);
    addPublicRoutes(families);
    addScheduleRoutes(families);
    addSettingsRoutes(families);
    addPageRoutes(families);
    // These routes check the shape of the body and change nothing. The key is kept as a bare
    // pointer, so it must be a string literal or something else that lasts as long as the server.
    auto acknowledge = [entity](const char* key) {
        return [entity, key](const httplib::Request& req, httplib::Response& res) {
            if (entity(req, key).is_null()) {
                return replyFailed(res, std::string("expected one ") + key + " object");
            }
            replyOk(res);
        };
    };
    for (const char* path : {"user/checkin", "userpassword/setPwdProtect"}) {
        post(user + path, acknowledge("UserEntity"));
    }
    // Feedback and call-log entries: every field is part of the entry; one
    // missing, or empty where the ship's own records require a value, is
    // refused. A feedback's contact fields may be empty (no e-mail is asked
    // for, and a passenger may have no phone). On a ship of its own, the
    // entries taken are kept a line each (JSON) in `keptIn` in the ship's
    // folder, where the crew (and a test) reads them.
    auto complete = [this, entity](const char* key, std::vector<std::string> fields,
                                   std::vector<std::string> mayBeEmpty, std::string keptIn = "") {
        // The inner handler holds copies of the lists, as it is called long after serviceRoutes
        // has returned.
        return [this, entity, key, fields, mayBeEmpty, keptIn](const httplib::Request& req,
                                                               httplib::Response& res) {
            json entry = entity(req, key);
            if (entry.is_null()) {
                return replyFailed(res, std::string("expected one ") + key + " object");
            }
            for (const auto& field : fields) {
                const bool optional =
                    std::find(mayBeEmpty.begin(), mayBeEmpty.end(), field) != mayBeEmpty.end();
                // A field that may be empty must still be present: a feedback with "tel" set to ""
                // is taken, one without "tel" is refused. Only an empty string counts as empty, so
                // a number 0 passes.
                if (!entry.contains(field) || entry[field].is_null() ||
                    (!optional && entry[field] == "")) {
                    return replyFailed(res, std::string(key) + " without " + field);
                }
            }
            // The lock keeps lines from requests served at the same time from mixing. The dump has
            // no indentation and escapes line breaks inside strings, so each entry stays on one
            // line.
            if (!keptIn.empty()) {
                std::lock_guard lock(mutex);
                if (!shipDir.empty()) {
                    // Text that is not UTF-8 is kept with replacement marks.
                    std::ofstream(std::filesystem::path(shipDir) / keptIn, std::ios::app)
                        << entry.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
                }
            }
            replyOk(res);
        };
    };
    post(user + "feedback/saveFeedback",
         complete("FeedbackEntity", {"name", "title", "content", "email", "tel"}, {"email", "tel"},
                  "feedback.jsonl"));
    // No field may be empty here, and the entry is checked but not kept.
    post(
        user + "log/saveLog",
        complete("AppLogEntity",
                 {"fromUser", "toUser", "content", "duration", "type", "status", "startTime"}, {}));

    post("/plugins/addition/resource", [this](const httplib::Request& req, httplib::Response& res) {
        if (!req.is_multipart_form_data() || !req.has_file("content")) {
            res.status = 400;
            return;
        }
        std::lock_guard lock(mutex);
        // The server picks the name, "res-1" first, and sends it back as bare text; the client
        // uses it as the "name" parameter to fetch the bytes.
        std::string id = "res-" + std::to_string(nextResource++);
        resources[id] = req.get_file_value("content").content;
        res.set_content(id, "text/plain; charset=utf-8");
    });
    get("/plugins/addition/resource", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        auto it = resources.find(req.get_param_value("name"));
        if (it == resources.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second, "application/octet-stream");
    });
    get("/plugins/presence/status", [this](const httplib::Request& req, httplib::Response& res) {
        std::string jid = req.get_param_value("jid");
        std::lock_guard lock(mutex);
        // An address is on line if setOnline put it in the set or if its file exists in the ship's
        // folder. Taking it out of the set therefore does not hide one whose file is still there.
        bool isOnline = online.count(jid) > 0;
        std::error_code error;
        if (!isOnline && !shipDir.empty()) {
            // With the error code given, a lookup that fails does not throw and counts as off
            // line.
            isOnline = std::filesystem::exists(
                std::filesystem::path(shipDir) / "xmpp/online" / presenceFileName(jid), error);
        }
        res.set_content(
            "<presence from=\"" + jid + "\"" + (isOnline ? "" : " type=\"unavailable\"") + "/>",
            "text/xml; charset=utf-8");
    });
    get("/app/Corvex.plist", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        res.set_content(plistText(manifest), "application/xml");
    });
}

void RestPeer::Impl::routes() {
    // GET: the query parameters come back under "query".
    server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        json result = envelope(0);
        result["query"] = json::object();
        for (const auto& [name, value] : req.params) {
            // A parameter given more than once ends up with one value, as each assignment replaces
            // the one before.
            result["query"][name] = value;
        }
        replyJson(res, {{"Result", result}});
    });
    // JSON POST: exactly one entity key holding an object, echoed back.
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        // The order of the tests matters: the first member is read only once the body is known to
        // be an object with exactly one. Unlike entityOf, any key is accepted.
        if (!body.is_object() || body.size() != 1 || !body.begin().value().is_object()) {
            replyJson(res, {{"Result", envelope(2, "the body must be one entity object")}});
            return;
        }
        json result = envelope(0);
        result["entity"] = body.begin().key();
        result["fields"] = body.begin().value();
        replyJson(res, {{"Result", result}});
    });
    // A reply shaped as asked: ?errorCode=&errorMessage=&wrap=0 puts the
    // envelope at the top level instead of under "Result".
    server.Get("/envelope", [](const httplib::Request& req, httplib::Response& res) {
        json result = json::object();
        if (req.has_param("errorCode")) {
            result["errorCode"] = std::stoll(req.get_param_value("errorCode"));
        }
        if (req.has_param("errorMessage")) {
            result["errorMessage"] = req.get_param_value("errorMessage");
        }
        // A missing parameter reads as an empty string, so the reply is wrapped unless "wrap" is
        // exactly "0".
        bool wrap = req.get_param_value("wrap") != "0";
        replyJson(res, wrap ? json{{"Result", result}} : result);
    });
    // Plain text: the "say" parameter (GET) or form field (POST) as the reply.
    auto say = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("say"), "text/plain; charset=utf-8");
    };
    // One handler serves both methods because the library puts URL-encoded form fields among the
    // parameters too.
    server.Get("/text", say);
    server.Post("/text", say);
    // Multipart: the parts that arrived, with their sizes.
    server.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
        if (!req.is_multipart_form_data()) {
            replyJson(res, {{"Result", envelope(2, "multipart expected")}});
            return;
        }
        json result = envelope(0);
        result["parts"] = json::array();
        for (const auto& [name, file] : req.files) {
            result["parts"].push_back({{"name", name},
                                       {"filename", file.filename},
                                       {"contentType", file.content_type},
                                       {"size", file.content.size()}});
        }
        replyJson(res, {{"Result", result}});
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // Only the HTTP status follows the path; the body reports code 0 all the same, so a client
        // can be checked for looking at the status.
        res.status = std::stoi(req.matches[1]);
        replyJson(res, {{"Result", envelope(0)}});
    });
    server.Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>not json</html>", "text/html");
    });
    // Well-formed JSON nested ?depth= levels deep.
    server.Get("/nested", [](const httplib::Request& req, httplib::Response& res) {
        size_t depth = std::stoul(req.get_param_value("depth"));
        // A depth of 3 gives "[[[]]]".
        res.set_content(std::string(depth, '[') + std::string(depth, ']'), "application/json");
    });
    server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
        // Blocks a server thread until releaseHeld() or stop().
        waitForRelease();
        replyJson(res, {{"Result", envelope(0)}});
    });
    serviceRoutes();
}

RestPeer::RestPeer() : impl_(std::make_unique<Impl>()) {
    // All routes are in place before the server can listen, so none is added while requests are
    // being served.
    impl_->routes();
}

RestPeer::~RestPeer() {
    stop();
}

bool RestPeer::start(int port) {
    // Already started: the call succeeds and the port asked for is ignored, so port() tells the
    // one in use.
    if (impl_->thread.joinable()) {
        return true;
    }
    if (port == 0) {
        // Port 0 lets the system choose a free one. Binding comes before the thread starts, so the
        // port number is known, and a failure can be reported, before anything is served.
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    } else {
        impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (impl_->port <= 0) {
        return false;
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // Returns only once the server reports that it is running, so a stop() right after start() has
    // a running server to end.
    while (!impl_->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RestPeer::stop() {
    {
        // The flag is set under the lock so that a request about to wait cannot miss it. Held
        // requests must be let go first: they occupy server threads, and the join below would wait
        // for them forever.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    impl_->server.stop();
    // The check lets stop() be called twice or without a start, as happens when the destructor
    // follows an explicit stop().
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int RestPeer::port() const {
    return impl_->port;
}

std::string RestPeer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

size_t RestPeer::heldCount() const {
    // A release frees only requests already waiting, so a test should see the count rise here
    // before it calls releaseHeld().
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

void RestPeer::releaseHeld() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->generation;
    }
    impl_->released.notify_all();
}

size_t RestPeer::releasedCount() const {
    // Counts requests let go, by stop() as well; their replies may still be on the way to the
    // client.
    std::lock_guard lock(impl_->mutex);
    return impl_->releasedReplies;
}

std::vector<RecordedRequest> RestPeer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::optional<RecordedRequest> RestPeer::lastRequest() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->recorded.empty()) {
        return std::nullopt;
    }
    return impl_->recorded.back();
}

std::optional<RecordedRequest> RestPeer::lastRequestTo(std::string_view pathPart) const {
    std::lock_guard lock(impl_->mutex);
    // Searches from the newest back, and the text may stand anywhere in the path, not just at its
    // start.
    for (auto it = impl_->recorded.rbegin(); it != impl_->recorded.rend(); ++it) {
        if (it->path.find(pathPart) != std::string::npos) {
            return *it;
        }
    }
    return std::nullopt;
}

void RestPeer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

void RestPeer::setReply(const std::string& method, const std::string& pathPrefix,
                        CannedReply reply) {
    std::lock_guard lock(impl_->mutex);
    // Replaces an earlier reply for the same method and prefix. It stays in force for every
    // matching request until clearReplies().
    impl_->canned[{method, pathPrefix}] = std::move(reply);
}

void RestPeer::clearReplies() {
    std::lock_guard lock(impl_->mutex);
    impl_->canned.clear();
}

void RestPeer::setManifest(ShipManifest manifest) {
    std::lock_guard lock(impl_->mutex);
    impl_->manifest = std::move(manifest);
}

bool RestPeer::addPassenger(const std::string& loginname, const std::string& password,
                            const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    // The check and the insertion share one hold of the lock, so two calls with the same login
    // cannot both succeed.
    for (const auto& u : impl_->users) {
        if (u.value("loginname", "") == loginname) {
            return false;
        }
    }
    impl_->users.push_back({{"id", nextUserId(impl_->users)},
                            {"loginname", loginname},
                            {"pwd", password},
                            {"name", name},
                            {"usertype", 1}});
    // Called while still locked, as publishNames requires; it writes the new name only if a ship's
    // folder is set.
    impl_->publishNames();
    return true;
}

void RestPeer::setOrderCount(const std::string& loginname, int count) {
    std::lock_guard lock(impl_->mutex);
    for (auto& u : impl_->users) {
        if (u.value("loginname", "") == loginname) {
            // The field is created if the user had none; an unknown login changes nothing.
            u["orderCount"] = count;
        }
    }
}

void RestPeer::setOnline(const std::string& jid, bool online) {
    std::lock_guard lock(impl_->mutex);
    if (online) {
        impl_->online.insert(jid);
    } else {
        impl_->online.erase(jid);
    }
}

void RestPeer::joinShip(const std::string& shipDir) {
    std::lock_guard lock(impl_->mutex);
    impl_->shipDir = shipDir;
    // Names of those already on board are written at once; later ones follow as they are added.
    impl_->publishNames();
}

void RestPeer::putResource(const std::string& identifier, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    // Replaces the bytes if the identifier is already taken.
    impl_->resources[identifier] = std::move(bytes);
}

std::optional<std::string> RestPeer::resource(const std::string& identifier) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->resources.find(identifier);
    if (it == impl_->resources.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace ship
