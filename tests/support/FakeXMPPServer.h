/*
 * Walks each client through a fixed login: stream header, STARTTLS, a digest challenge checked
 * against the given password, then resource binding, after which the scenario decides what is
 * sent. The constructor prepares the certificate and socket and starts the thread; there serve()
 * accepts clients in turn, session() runs the login and exchange() carries the traffic that
 * follows. Test and server threads meet in the members guarded by mutex_. A test should look at
 * ok() before connecting, since a failed key command, bind, listen or certificate load is reported
 * there and not thrown.
 */
#pragma once

// A scripted XMPP server for what a real one will not do on request: it
// offers only DIGEST-MD5 (checking the client's digest), then ends the
// session the way a scenario asks. One client at a time, on 127.0.0.1, on
// its own thread; STARTTLS with a generated "localhost" certificate.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FakeXMPPServer {
public:
    // Hold: the session stays up; StreamManagement: the same, and stream
    // management is offered (a stanza handler answers the client's <enable/>).
    enum class Scenario { Conflict, MalformedStanza, Hold, StreamManagement };

    FakeXMPPServer(std::string user, std::string password, Scenario scenario)
        : user_(std::move(user)), password_(std::move(password)), scenario_(scenario) {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/corvex-fake-xmpp-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The key gets no passphrase (-nodes), so it loads unattended. The certificate is
        // self-signed, which lets caFile() serve as the client's trust root, and a client that
        // checks names must expect "localhost", not the address.
        std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -subj /CN=localhost"
            " -addext subjectAltName=DNS:localhost -keyout " +
            dir_ + "/key.pem -out " + dir_ + "/cert.pem >/dev/null 2>&1";
        ok_ = std::system(cmd.c_str()) == 0;
        listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ok_ && bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              listen(listenFd_, 4) == 0;
        // The address was bound with port 0, so the kernel chose a free one; it has to be read
        // back before port() can tell it.
        socklen_t len = sizeof addr;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        sslCtx_ = SSL_CTX_new(TLS_server_method());
        ok_ = ok_ &&
              SSL_CTX_use_certificate_file(sslCtx_, caFile().c_str(), SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_use_PrivateKey_file(sslCtx_, (dir_ + "/key.pem").c_str(), SSL_FILETYPE_PEM) ==
                  1;
        // Started last, because serve() reads the socket, the TLS context and the credentials
        // without a lock: they must be complete by now and stay unchanged.
        thread_ = std::thread([this] { serve(); });
    }

    // The order matters: the flag ends the accept loop, shutting the listening socket down wakes a
    // blocked accept(), and shutting the client's socket down ends a blocked read. Only after the
    // join may the TLS context and the folder go, as the thread uses the context.
    ~FakeXMPPServer() {
        stopping_ = true;
        shutdown(listenFd_, SHUT_RDWR);
        close(listenFd_);
        {
            std::lock_guard lock(mutex_);
            if (clientFd_ >= 0) {
                shutdown(clientFd_, SHUT_RDWR);
            }
        }
        thread_.join();
        SSL_CTX_free(sslCtx_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool ok() const { return ok_; }
    uint16_t port() const { return port_; }
    std::string caFile() const { return dir_ + "/cert.pem"; }
    std::string mechanism() {
        std::lock_guard lock(mutex_);
        return mechanism_;
    }
    int logins() const { return logins_; }
    // Everything the client sent after its login, as one text.
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Sends raw stream content to the logged-in client.
    void push(const std::string& xml) {
        // Only queued here; exchange() does the writing, within about 5 ms when the connection is
        // idle. Text pushed while no client is logged in waits for the next login.
        std::lock_guard lock(mutex_);
        outbox_ += xml;
    }
    // Plays a service: the handler gets each whole top-level stanza the
    // logged-in client sends, as text, on the server's thread, and what it
    // returns (if anything) is written back at once.
    using StanzaHandler = std::function<std::string(const std::string& stanza)>;
    void setStanzaHandler(StanzaHandler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }

private:
    struct Conn {
        int fd;
        SSL* ssl = nullptr;
        std::string buffer;

        // Hands out everything up to and including `needle` and keeps the rest for the next call:
        // with "<a/><b" buffered, "/>" yields "<a/>" and leaves "<b". It blocks until the needle
        // arrives, and returns false once the peer closes or a read fails.
        bool readUntil(const std::string& needle, std::string& out) {
            for (;;) {
                if (auto pos = buffer.find(needle); pos != std::string::npos) {
                    out = buffer.substr(0, pos + needle.size());
                    buffer.erase(0, pos + needle.size());
                    return true;
                }
                char chunk[4096];
                int n = ssl ? SSL_read(ssl, chunk, sizeof chunk)
                            : static_cast<int>(recv(fd, chunk, sizeof chunk, 0));
                if (n <= 0) {
                    return false;
                }
                buffer.append(chunk, n);
            }
        }
        void write(const std::string& text) {
            if (ssl) {
                SSL_write(ssl, text.data(), static_cast<int>(text.size()));
            } else {
                send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            }
        }
    };

    static std::string hex(const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    // Gives the 16 raw bytes, not hex text: the digest check needs the raw form in one place and
    // passes it through hex() in the others.
    static std::string md5(const std::string& data) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
        return std::string(reinterpret_cast<char*>(digest), len);
    }
    static std::string base64(const std::string& data) {
        // Four characters for each started group of three bytes, plus one for the NUL that
        // EVP_EncodeBlock appends. For 5 bytes that is 4 * 2 + 1 = 9, and the resize to n = 8
        // drops the NUL.
        std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
        out.resize(n);
        return out;
    }
    // Returns an empty string when the text is not valid base64. "QQ==" decodes to n = 3 with two
    // padding signs, so one byte is kept.
    static std::string unbase64(const std::string& data) {
        std::string out(data.size(), '\0');
        int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
        if (n < 0) {
            return {};
        }
        // The decoder counts padding as zero bytes.
        size_t padding = 0;
        for (size_t i = data.size(); i > 0 && data[i - 1] == '=' && padding < 2; --i) {
            ++padding;
        }
        out.resize(static_cast<size_t>(n) - padding);
        return out;
    }
    // Splits key=value pairs at commas, except inside double quotes: a="x,y",b=z gives a as x,y
    // and b as z. Keys are taken as they stand, without trimming, and a repeated key keeps its
    // last value.
    static std::map<std::string, std::string> directives(const std::string& text) {
        std::map<std::string, std::string> out;
        size_t i = 0;
        while (i < text.size()) {
            size_t eq = text.find('=', i);
            if (eq == std::string::npos) {
                break;
            }
            std::string key = text.substr(i, eq - i);
            std::string value;
            size_t j = eq + 1;
            if (j < text.size() && text[j] == '"') {
                size_t end = text.find('"', j + 1);
                value = text.substr(j + 1, end - j - 1);
                j = end + 1;
            } else {
                size_t end = text.find(',', j);
                value = text.substr(j, end == std::string::npos ? std::string::npos : end - j);
                j = end == std::string::npos ? text.size() : end;
            }
            out[key] = value;
            i = j < text.size() && text[j] == ',' ? j + 1 : j;
        }
        return out;
    }

    static std::string header() {
        return "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
               "xmlns:stream='http://etherx.jabber.org/streams' id='fake' from='localhost' "
               "version='1.0'>";
    }

    void serve() {
        // A client that hangs up must not end the test process on our next write.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stopping_) {
            int fd = accept(listenFd_, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                clientFd_ = fd;
            }
            Conn c{fd, nullptr, {}};
            // session() may return at any step of the login; the cleanup for all those exits is
            // here, and c.ssl stays null if TLS was never reached.
            session(c);
            if (c.ssl) {
                SSL_shutdown(c.ssl);
                SSL_free(c.ssl);
            }
            {
                // Forget the descriptor before closing it, since its number can be reused at once
                // and the destructor would then shut down a stranger's socket.
                std::lock_guard lock(mutex_);
                clientFd_ = -1;
            }
            close(fd);
        }
    }

    void session(Conn& c) {
        std::string got;
        // The first ">" may only end the XML declaration; in that case read on to the end of the
        // stream tag itself.
        if (!c.readUntil(">", got) ||
            (got.find("<stream:stream") == std::string::npos && !c.readUntil(">", got))) {
            return;
        }
        c.write(header() +
                "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                "</starttls></stream:features>");
        if (!c.readUntil("/>", got)) {
            return;
        }
        c.write("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        // Drops plain text that came along with the STARTTLS request, so that it is not taken for
        // something sent under TLS.
        c.buffer.clear();
        c.ssl = SSL_new(sslCtx_);
        SSL_set_fd(c.ssl, c.fd);
        if (SSL_accept(c.ssl) != 1) {
            return;
        }
        // TLS starts a new stream. Searching for the tag name first skips an XML declaration, if
        // there is one.
        if (!c.readUntil("stream:stream", got) || !c.readUntil(">", got)) {
            return;
        }
        // PLAIN is listed too, so a test can see through mechanism() which one the client picks;
        // any choice other than DIGEST-MD5 is refused below.
        c.write(header() +
                "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                "<mechanism>PLAIN</mechanism><mechanism>DIGEST-MD5</mechanism></mechanisms>"
                "</stream:features>");
        if (!c.readUntil("<auth", got) || !c.readUntil(">", got)) {
            return;
        }
        {
            auto m = got.find("mechanism=");
            std::lock_guard lock(mutex_);
            // `got` holds what followed "<auth". The 11 skips "mechanism=" (10 characters) and the
            // opening quote, and the value runs to the next quote of either kind.
            mechanism_ = m == std::string::npos
                             ? ""
                             : got.substr(m + 11, got.find_first_of("'\"", m + 11) - m - 11);
        }
        if (got.find("DIGEST-MD5") == std::string::npos) {
            c.write(
                "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><invalid-mechanism/>"
                "</failure></stream:stream>");
            return;
        }
        const std::string nonce = "OA6MG9tEQGm2hh";
        c.write("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                base64("realm=\"localhost\",nonce=\"" + nonce +
                       "\",qop=\"auth\",charset=utf-8,algorithm=md5-sess") +
                "</challenge>");
        if (!c.readUntil("</response>", got)) {
            return;
        }
        // `got` may begin with the rest of the auth element, such as "</auth>", so the payload is
        // located from "<response" and not from the first ">".
        auto start = got.find('>', got.find("<response")) + 1;
        auto d = directives(unbase64(got.substr(start, got.find("</response>") - start)));
        // The inner MD5 goes in as raw bytes, followed by the nonce and the client's own nonce, as
        // md5-sess asks.
        std::string a1 = md5(d["username"] + ":" + d["realm"] + ":" + password_) + ":" + nonce +
                         ":" + d["cnonce"];
        // Serves both directions: with "AUTHENTICATE:" before the URI it gives what the client
        // must have sent, with only ":" it gives the rspauth by which the server proves that it
        // knows the password too.
        auto digest = [&](const std::string& a2) {
            return hex(md5(hex(md5(a1)) + ":" + nonce + ":" + d["nc"] + ":" + d["cnonce"] + ":" +
                           d["qop"] + ":" + hex(md5(a2))));
        };
        if (d["username"] != user_ || d["nonce"] != nonce ||
            d["response"] != digest("AUTHENTICATE:" + d["digest-uri"])) {
            c.write(
                "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/>"
                "</failure></stream:stream>");
            return;
        }
        c.write("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                base64("rspauth=" + digest(":" + d["digest-uri"])) + "</challenge>");
        // Matches an empty <response/> as well as an open tag; a closing tag left in the buffer is
        // skipped by the next search for "stream:stream".
        if (!c.readUntil("response", got) || !c.readUntil(">", got)) {
            return;
        }
        c.write("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        if (!c.readUntil("stream:stream", got) || !c.readUntil(">", got)) {
            return;
        }
        c.write(header() + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>" +
                (scenario_ == Scenario::StreamManagement ? "<sm xmlns='urn:xmpp:sm:3'/>" : "") +
                "</stream:features>");
        if (!c.readUntil("</iq>", got)) {
            return;
        }
        // The id is fixed and not copied from the request, so it matches only a client that used
        // this id for its bind. The resource is "phone" whatever was asked for.
        c.write(
            "<iq type='result' id='_xmpp_bind1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
            "<jid>" +
            user_ + "@localhost/phone</jid></bind></iq>");
        // Counted before the scenario's text is written, so a test that sees the count rise cannot
        // assume that text has been sent.
        ++logins_;
        switch (scenario_) {
            case Scenario::Conflict:
                c.write(
                    "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                    "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Replaced</text>"
                    "</stream:error></stream:stream>");
                break;
            case Scenario::MalformedStanza:
                // The first message is whole and the second never closes its body, so a test can
                // check that the good one before the error is still delivered.
                c.write(
                    "<message from='x@localhost'><body>fine</body></message>"
                    "<message from='y@localhost'><body>broken</message>");
                break;
            case Scenario::Hold:
            case Scenario::StreamManagement:
                break;
        }
        exchange(c);
    }

    // After login: writes what the test pushes and keeps what the client
    // sends, until the client or the server closes. One thread does both, as
    // one TLS session must not be read and written at once.
    void exchange(Conn& c) {
        // Holds the start of a stanza that is still arriving, from one chunk to the next.
        std::string unsplit;
        auto take = [&](const std::string& data) {
            StanzaHandler handler;
            {
                // The handler is copied and then called without the lock, so it may itself use
                // push() or received() without a deadlock.
                std::lock_guard lock(mutex_);
                received_ += data;
                handler = handler_;
            }
            unsplit += data;
            for (const auto& stanza : splitStanzas(unsplit)) {
                if (handler) {
                    if (auto reply = handler(stanza); !reply.empty()) {
                        c.write(reply);
                    }
                }
            }
        };
        // Stanzas that arrived together with the bind request are already in the buffer, and no
        // later read would return them.
        take(c.buffer);
        for (;;) {
            std::string out;
            {
                std::lock_guard lock(mutex_);
                out.swap(outbox_);
            }
            if (!out.empty()) {
                c.write(out);
            }
            // Bytes that OpenSSL has already decrypted no longer make the socket readable, so
            // poll() would miss them; wait only when none are pending.
            if (SSL_pending(c.ssl) == 0) {
                pollfd p{c.fd, POLLIN, 0};
                // The short timeout brings the loop back to the outbox even when the client is
                // silent.
                int ready = poll(&p, 1, 5);
                if (ready < 0) {
                    return;
                }
                if (ready == 0) {
                    continue;
                }
            }
            char chunk[4096];
            int n = SSL_read(c.ssl, chunk, sizeof chunk);
            if (n <= 0) {
                return;
            }
            take(std::string(chunk, static_cast<size_t>(n)));
        }
    }

    // Takes every complete top-level element off the front of `text`; what
    // is left is the start of one still arriving. Whitespace, declarations and
    // the stream's own closing tag between stanzas are dropped.
    static std::vector<std::string> splitStanzas(std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        for (;;) {
            while (start < text.size() && text[start] != '<') {
                ++start;
            }
            if (start >= text.size()) {
                break;
            }
            // Counts open tags from `start` until the element closes. For "<a><b/></a><c" the
            // depth goes 1, 1, 0, so "<a><b/></a>" is taken, and "<c" stays in `text` for the next
            // call.
            int depth = 0;
            size_t i = start;
            size_t end = std::string::npos;
            while (i < text.size()) {
                if (text[i] != '<') {
                    ++i;
                    continue;
                }
                // A ">" inside a quoted attribute value does not end the tag. Quotes are followed
                // only within tags, so an apostrophe in message text does no harm.
                char quote = 0;
                size_t close = std::string::npos;
                for (size_t j = i + 1; j < text.size(); ++j) {
                    if (quote) {
                        quote = text[j] == quote ? 0 : quote;
                    } else if (text[j] == '"' || text[j] == '\'') {
                        quote = text[j];
                    } else if (text[j] == '>') {
                        close = j;
                        break;
                    }
                }
                if (close == std::string::npos) {
                    break;
                }
                if (text[i + 1] == '/') {
                    --depth;
                } else if (text[close - 1] != '/' && text[i + 1] != '?') {
                    ++depth;
                }
                i = close + 1;
                // Zero ends an element or a declaration; below zero means a closing tag with no
                // opening one here, such as </stream:stream>, which is skipped below.
                if (depth <= 0) {
                    end = i;
                    break;
                }
            }
            if (end == std::string::npos) {
                break;
            }
            if (depth == 0 && text[start + 1] != '?') {
                out.push_back(text.substr(start, end - start));
            }
            start = end;
        }
        text.erase(0, start);
        return out;
    }

    std::string user_;
    std::string password_;
    Scenario scenario_;
    std::string dir_;
    bool ok_ = false;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    SSL_CTX* sslCtx_ = nullptr;
    std::atomic<bool> stopping_{false};
    // Guards clientFd_, mechanism_, received_, outbox_ and handler_. The flag and the login count
    // are atomic instead, and the other members that both threads read are set before the thread
    // starts.
    std::mutex mutex_;
    int clientFd_ = -1;
    std::string mechanism_;
    // Not cleared between sessions, so after a reconnect it holds the text of all logins so far.
    std::string received_;
    std::string outbox_;
    StanzaHandler handler_;
    std::atomic<int> logins_{0};
    std::thread thread_;
};

}  // namespace testsupport
