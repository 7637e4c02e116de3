// The web console's HTTP side on Boost.Beast: each connection's requests
// (the page, the login, the session check, the logout), the checks before
// a WebSocket is accepted (the session's cookie, the Origin), and each
// WebSocket's bounded queue of messages to its browser. Plain TCP and TLS
// connections run the same code, a template on the stream.
//
// Beast with Asio rather than libwebsockets: it is headers only in
// libboost-dev, one io_context then serves the doors' Unix sockets, the
// timers and the browsers alike, and TLS is Asio's OpenSSL stream under the
// same code; libwebsockets brings an event loop of its own that the doors'
// sockets would have to be fitted into, and a C callback style.
#include "web_http.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "web_assets.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

// session_cookie searches for this name and cookie() sets it. A change makes browsers' existing
// cookies go unseen, so they must log in again.
constexpr const char* kCookie = "vexochat_session";
// Covers the wait for a whole request, so an idle keep-alive connection ends after it too. It is
// set afresh for each answer written.
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr auto kHandshakeTimeout = std::chrono::seconds(15);
// What a browser may have waiting for it: several whole screens. One that
// reads slower than its node changes is let go past it.
constexpr std::size_t kMostQueued = 256 * 1024;

// Text that came from a browser goes through loggable before it gets here.
void log_line(const std::string& s) { std::fprintf(stderr, "vexochat-web: %s\n", s.c_str()); }

// The page may run only its own script and style, reach only its own
// server, and be framed by nobody.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A header's value for the log: what a browser sent, at most 100 bytes, with
// anything but printable ASCII as '?', so that no line can be forged.
std::string loggable(beast::string_view v) {
    // Cuts by bytes before the replacing. Bytes above 0x7F are caught either way: as negative
    // values where char is signed, as values over 0x7E where it is not.
    std::string out(v.substr(0, 100));
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

// ASCII letters only, whatever the locale; enough for comparing schemes and host names.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The session id in a Cookie header, "" when there is none.
std::string session_cookie(const Request& req) {
    // The "=" belongs to the match, so a cookie whose name merely begins with kCookie is not taken
    // for it.
    std::string want = std::string(kCookie) + "=";
    // A request may carry several Cookie headers. Beast keeps fields of one name next to each
    // other, so the walk stops at the first other name.
    for (auto it = req.find(http::field::cookie); it != req.end() && it->name() == http::field::cookie; ++it) {
        std::string v(it->value());
        std::size_t at = 0;
        while (at < v.size()) {
            std::size_t end = v.find(';', at);
            if (end == std::string::npos) end = v.size();
            std::size_t start = v.find_first_not_of(' ', at);
            // For "a=1; vexochat_session=abc" the second round has start 5 and end 25; want is 17
            // long, so the id is 3 characters from 22. In a part of nothing but spaces start lies
            // at or past end, which skips it.
            if (start < end && v.compare(start, want.size(), want) == 0) return v.substr(start + want.size(), end - start - want.size());
            at = end + 1;
        }
    }
    return "";
}

// Lets HttpSession::run choose at compile time, as a plain stream has no handshake to call.
template <class Stream>
constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

}  // namespace

// ---- what the connections share

struct WebServer::Impl {
    Impl(asio::io_context& io, Hub& hub, TokenFile& token, WebOptions options)
        : io(io), hub(hub), token(token), options(std::move(options)), acceptor(io) {}

    // The references are borrowed: the io_context, the hub and the token file must outlive the
    // server and its connections.
    asio::io_context& io;
    Hub& hub;
    TokenFile& token;
    WebOptions options;
    Sessions sessions;
    tcp::acceptor acceptor;
    // Owned by WebServer::tls_ and null for plain HTTP. start sets it before the first accept, and
    // it decides the stream type, the expected scheme and the Secure cookie.
    asio::ssl::context* tls = nullptr;
    // Kept by Counted and read in accept. It is a plain int without a lock, like the sessions'
    // queues, so the io_context's handlers must not run in parallel.
    int connections = 0;

    void accept();

    // The Origin of a request that changes something, or opens the
    // WebSocket, is this server's own (or one the sysop named): a page of
    // another site cannot use the sysop's cookie.
    bool same_origin(const Request& req, bool required) const {
        // A missing Origin passes only where it is not required: the login accepts clients that
        // send none, while the logout and the WebSocket refuse them.
        auto it = req.find(http::field::origin);
        if (it == req.end()) return !required;
        std::string origin = lower(std::string(it->value()));
        // Named origins are compared whole, so scheme and port must be part of the option.
        for (const std::string& o : options.origins)
            if (lower(o) == origin) return true;
        auto host = req.find(http::field::host);
        if (host == req.end()) return false;
        std::string scheme = tls != nullptr ? "https://" : options.secure_cookies ? "https://" : "http://";
        return origin == scheme + lower(std::string(host->value()));
    }

    // The secret is fetched anew for each check, so the session is judged against the current one
    // and not the one at login.
    bool logged_in(const Request& req) {
        std::string id = session_cookie(req);
        return !id.empty() && sessions.valid(id, token.current());
    }

    // A request carried a secret that is not the one: logged; its answer
    // waits (the caller of respond delays it).
    void wrong_secret(const std::string& peer, const Request& req, const char* what) {
        // The forwarded address is the sender's own claim. It is added to the log beside the real
        // peer and decides nothing.
        std::string who = peer;
        auto fwd = req.find("X-Forwarded-For");
        if (fwd != req.end()) who += " (forwarded for " + loggable(fwd->value()) + ")";
        log_line(std::string(what) + " from " + who);
    }

    // Needed on each answer built by hand: respond, answer_bad and the refusals in upgrade each
    // call it.
    void headers(Response& res) const {
        res.set(http::field::server, "vexochat-web");
        res.set("Content-Security-Policy", kPolicy);
        res.set("X-Frame-Options", "DENY");
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Referrer-Policy", "no-referrer");
        res.set(http::field::cache_control, "no-store");
    }

    // HttpOnly hides the id from scripts, and SameSite=Strict keeps browsers from sending it with
    // requests started by other sites.
    std::string cookie(const std::string& value, bool expire) const {
        std::string c = std::string(kCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
        // Max-Age=0 makes the browser discard the cookie. Name and Path must equal those of the
        // login's cookie, or the old one would stay.
        c += expire ? "; Max-Age=0" : "; Max-Age=" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Sessions::kLifetime).count());
        // Only when the browser's side is TLS, since browsers may refuse or withhold a Secure
        // cookie on plain HTTP.
        if (tls != nullptr || options.secure_cookies) c += "; Secure";
        return c;
    }

    // The answer to a request that is no WebSocket upgrade; `slow` when it
    // answers a wrong secret.
    Response respond(const Request& req, const std::string& peer, bool& slow) {
        slow = false;
        Response res{http::status::ok, req.version()};
        headers(res);
        res.keep_alive(req.keep_alive());
        // The query is cut off before matching, so "/app.js?v=2" finds "/app.js".
        std::string target(req.target());
        auto q = target.find('?');
        if (q != std::string::npos) target.erase(q);
        auto status = [&](http::status s, const char* text) {
            res.result(s);
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = std::string(text) + "\n";
        };

        if (target == "/login") {
            if (req.method() != http::verb::post) {
                status(http::status::method_not_allowed, "POST the secret");
            } else if (!same_origin(req, false)) {
                status(http::status::forbidden, "another site's page may not log in here");
            } else {
                // Trailing line ends and spaces are dropped, as from a secret piped out of a file:
                // "abc \r\n" becomes "abc". Leading spaces still count.
                std::string given = req.body();
                while (!given.empty() && (given.back() == '\n' || given.back() == '\r' || given.back() == ' ')) given.pop_back();
                const std::string& secret = token.current();
                if (same_secret(given, secret)) {
                    res.result(http::status::no_content);
                    // The session is opened with the very secret that was just compared, which
                    // ties it to that value for later checks.
                    res.set(http::field::set_cookie, cookie(sessions.open(secret), false));
                    log_line("a browser logged in from " + peer);
                } else {
                    wrong_secret(peer, req, "a wrong secret");
                    slow = true;
                    status(http::status::forbidden, "wrong secret");
                }
            }
        } else if (target == "/logout") {
            // The cookie alone identifies the caller here, with no secret in the body, so an
            // Origin is demanded.
            if (req.method() != http::verb::post || !same_origin(req, true)) {
                status(http::status::forbidden, "no");
            } else {
                std::string id = session_cookie(req);
                sessions.close(id);
                // An open WebSocket was checked only at its upgrade and would outlast the closed
                // session, so the hub is told as well.
                if (!id.empty()) hub.drop_session(id);
                res.result(http::status::no_content);
                res.set(http::field::set_cookie, cookie("", true));
            }
        } else if (target == "/session") {
            if (logged_in(req)) {
                res.result(http::status::no_content);
            } else {
                // No cookie is the normal state before a login and is answered at once. A cookie
                // that fails the check may be a guess, so it is logged and delayed.
                if (!session_cookie(req).empty()) {
                    wrong_secret(peer, req, "an unknown session");
                    slow = true;
                }
                status(http::status::unauthorized, "not logged in");
            }
        } else if (req.method() != http::verb::get && req.method() != http::verb::head) {
            // Comes after the three paths above, which judge methods for themselves; it guards
            // only the page's files.
            status(http::status::method_not_allowed, "only GET here");
        } else if (const WebAsset* a = find_web_asset(target == "/" ? "/index.html" : target)) {
            // Beast's string_view need not be the standard one, so it is built from pointer and
            // length.
            res.set(http::field::content_type, beast::string_view(a->type.data(), a->type.size()));
            res.body() = std::string(a->body);
        } else {
            status(http::status::not_found, "not here");
        }
        // Content-Length is set while the body is still there, so that HEAD reports the size GET
        // would send. Clearing first would report 0.
        res.prepare_payload();
        if (req.method() == http::verb::head) res.body().clear();
        return res;
    }
};

namespace {

using Impl = WebServer::Impl;

// Counts a connection for as long as it lives.
struct Counted {
    // During an upgrade both the HTTP and the WebSocket session hold one, so that connection
    // counts twice until the HTTP session is gone.
    explicit Counted(Impl& s) : server(s) { ++server.connections; }
    ~Counted() { --server.connections; }
    Counted(const Counted&) = delete;
    Impl& server;
};

// Errors are ignored because the browser may already be gone. Any read or write still pending then
// completes with an error, which lets go of the session.
void close_stream(PlainStream& s) {
    error_code ignored;
    s.socket().shutdown(tcp::socket::shutdown_both, ignored);
    s.close();
}
// Closes the TCP socket beneath without a TLS goodbye, so nothing waits for a browser that has
// stopped answering.
void close_stream(TlsStream& s) { beast::get_lowest_layer(s).close(); }

// ---- one browser's WebSocket

template <class Stream>
class WsSession : public WebClient, public std::enable_shared_from_this<WsSession<Stream>> {
public:
    WsSession(Stream&& stream, Impl& server) : ws_(std::move(stream)), server_(server), count_(server) {}
    // Handlers can be destroyed without running, when the io_context goes. The hub holds a bare
    // pointer, so it must be removed here if nothing did so earlier.
    ~WsSession() override {
        if (registered_) server_.hub.remove(this);
    }

    // The object must already be owned by a shared_ptr. Session and peer are set before the hub
    // can see it.
    void run(Request req, std::string session, std::string peer) {
        this->session = std::move(session);
        this->peer = std::move(peer);
        // The HTTP side left a deadline on the TCP stream that would cut a healthy WebSocket. The
        // WebSocket's own timeouts, set next, take over.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(http::field::server, "vexochat-web");
        }));
        // A longer message fails the read, which ends the connection.
        ws_.read_message_max(4096);
        ws_.async_accept(req, [self = this->shared_from_this()](error_code ec) {
            if (ec) return;
            // Set before hub.add, so that a drop from within add still unregisters. Nothing is
            // sent before the handshake is done, because the hub does not know the browser until
            // then.
            self->registered_ = true;
            self->server_.hub.add(self.get());
            self->read();
        });
    }

    // The text is shared and constant, so one message can wait in many browsers' queues without
    // being copied.
    void send_text(std::shared_ptr<const std::string> msg) override { queue(std::move(msg), false); }
    void send_binary(std::shared_ptr<const std::string> msg) override { queue(std::move(msg), true); }

    // Harmless to repeat. hub.remove runs within this call, and a send can end here too, so a hub
    // loop over its clients must allow for its list changing.
    void drop(const char* why) override {
        if (closed_) return;
        closed_ = true;
        log_line("a browser at " + peer + " is let go: " + why);
        unregister();
        // Later: the caller may be walking the hub's list.
        asio::post(server_.io, [self = this->shared_from_this()] { close_stream(self->ws_.next_layer()); });
    }

private:
    // The flag falls before the call, so neither a nested call nor the destructor removes the
    // client twice.
    void unregister() {
        if (!registered_) return;
        registered_ = false;
        server_.hub.remove(this);
    }

    // One read is pending at a time, and its handler holds the shared_ptr that keeps the session
    // alive between messages.
    void read() {
        ws_.async_read(in_, [self = this->shared_from_this()](error_code ec, std::size_t) {
            if (ec) {
                self->closed_ = true;
                self->unregister();
                return;
            }
            // Text messages are read and discarded. After a drop, registered_ is false and a late
            // message goes nowhere.
            if (self->ws_.got_binary() && self->registered_)
                self->server_.hub.from_browser(self.get(), beast::buffers_to_string(self->in_.data()));
            // Without this the next message would be appended to this one.
            self->in_.consume(self->in_.size());
            // from_browser may have led to a drop, so closed_ is looked at again.
            if (!self->closed_) self->read();
        });
    }

    void queue(std::shared_ptr<const std::string> msg, bool binary) {
        if (closed_) return;
        // Counts the message being written as well as those behind it. With 200000 bytes waiting,
        // 62144 more reach exactly 262144 and are taken; one byte more lets the browser go. A
        // single message over the limit does so even on an empty queue.
        queued_ += msg->size();
        if (queued_ > kMostQueued) {
            drop("it does not read what it is sent");
            return;
        }
        out_.push_back({std::move(msg), binary});
        // When a write is under way, its handler picks up the new message.
        if (!writing_) write_next();
    }

    // Call only with a message queued and no write pending: Beast allows one write at a time on a
    // stream.
    void write_next() {
        writing_ = true;
        // Set for each message, since text and binary share the queue.
        ws_.binary(out_.front().binary);
        // The message stays at the front until the write is done, because the buffer only points
        // at its bytes.
        ws_.async_write(asio::buffer(*out_.front().msg), [self = this->shared_from_this()](error_code ec, std::size_t) {
            self->writing_ = false;
            self->queued_ -= self->out_.front().msg->size();
            self->out_.pop_front();
            if (ec) {
                self->closed_ = true;
                self->unregister();
                return;
            }
            // After a drop the remaining messages are left unsent.
            if (!self->out_.empty() && !self->closed_) self->write_next();
        });
    }

    struct Out {
        std::shared_ptr<const std::string> msg;
        bool binary;
    };
    websocket::stream<Stream> ws_;
    Impl& server_;
    Counted count_;
    beast::flat_buffer in_;
    std::deque<Out> out_;
    std::size_t queued_ = 0;
    // In turn: a write is pending, nothing more may be queued, the hub holds a pointer to this
    // session.
    bool writing_ = false, closed_ = false, registered_ = false;
};

// ---- one HTTP connection

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream&& stream, Impl& server, std::string peer)
        : stream_(std::move(stream)), server_(server), count_(server), peer_(std::move(peer)), delay_(server.io) {}

    void run() {
        if constexpr (kIsTls<Stream>) {
            // A client that connects and never speaks TLS would otherwise hold one of the counted
            // places.
            beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
            stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
                if (ec) return;  // not TLS, or given up: closed
                self->read();
            });
        } else {
            read();
        }
    }

private:
    void read() {
        // A Beast parser serves one message only, so each request gets a new one. buffer_ stays,
        // as it may already hold the start of the next request.
        parser_.emplace();
        // Going over either limit is a read error and is answered as a bad request.
        parser_->header_limit(8192);
        parser_->body_limit(4096);
        beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code ec, std::size_t) {
            if (ec) {
                // The browser closed between requests, was too slow, or the operation was
                // cancelled: nobody waits for an answer. Other errors get a 400.
                if (ec != http::error::end_of_stream && ec != beast::error::timeout && ec != asio::error::operation_aborted)
                    self->answer_bad();
                else
                    close_stream(self->stream_);
                return;
            }
            self->handle(self->parser_->release());
        });
    }

    // A request that does not parse: answered and the connection closed.
    void answer_bad() {
        // 11 is HTTP/1.1; the request did not parse, so its own version cannot be relied on.
        Response res{http::status::bad_request, 11};
        server_.headers(res);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "bad request\n";
        // After a parse error it is unknown where a next request would begin, so the connection
        // cannot be used again.
        res.keep_alive(false);
        res.prepare_payload();
        write(std::move(res), false);
    }

    void handle(Request req) {
        if (websocket::is_upgrade(req)) {
            upgrade(std::move(req));
            return;
        }
        bool slow = false;
        Response res = server_.respond(req, peer_, slow);
        write(std::move(res), slow);
    }

    void upgrade(Request req) {
        // Unlike in respond, the query is not cut off: "/ws?x=1" is not found.
        std::string target(req.target());
        bool slow = false;
        // Forbidden is the status for a wrong origin; the other refusals replace it.
        Response res{http::status::forbidden, req.version()};
        server_.headers(res);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.keep_alive(false);
        if (target != "/ws") {
            res.result(http::status::not_found);
            res.body() = "no WebSocket here\n";
        } else if (!server_.same_origin(req, true)) {
            log_line("a WebSocket from another origin (" +
                     loggable(req[http::field::origin]) + ") refused, from " + peer_);
            res.body() = "another site's page may not connect here\n";
        } else if (!server_.logged_in(req)) {
            std::string id = session_cookie(req);
            if (!id.empty()) {
                server_.wrong_secret(peer_, req, "a WebSocket with an unknown session");
                slow = true;
            }
            res.result(http::status::unauthorized);
            res.body() = "log in first\n";
        } else {
            // Taken out before req is moved: within one call the order of evaluating arguments is
            // not fixed.
            std::string id = session_cookie(req);
            // The stream now belongs to the WebSocket session. This object must not touch it
            // again, and it is destroyed once the current handler lets go of it.
            std::make_shared<WsSession<Stream>>(std::move(stream_), server_)->run(std::move(req), std::move(id), peer_);
            return;
        }
        res.prepare_payload();
        write(std::move(res), slow);
    }

    void write(Response res, bool slow) {
        // Shared, because the response must outlive this call until the delay and the write are
        // over.
        auto sp = std::make_shared<Response>(std::move(res));
        if (slow) {
            // A wrong secret is answered late, and the connection is held
            // meanwhile: guessing is slow.
            beast::get_lowest_layer(stream_).expires_never();
            // Only this connection waits; the timer blocks no other. No read is pending meanwhile,
            // so no further guess is taken from it.
            delay_.expires_after(std::chrono::milliseconds(server_.options.wrong_secret_delay_ms));
            delay_.async_wait([self = this->shared_from_this(), sp](error_code) { self->send(sp); });
            return;
        }
        send(sp);
    }

    void send(std::shared_ptr<Response> sp) {
        beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
        http::async_write(stream_, *sp, [self = this->shared_from_this(), sp](error_code ec, std::size_t) {
            // need_eof is true when the answer does not keep the connection alive, as after a bad
            // request or a refused upgrade; closing then marks its end.
            if (ec || sp->need_eof()) {
                close_stream(self->stream_);
                return;
            }
            self->read();
        });
    }

    Stream stream_;
    Impl& server_;
    Counted count_;
    std::string peer_;
    // Kept across requests, unlike the parser, for bytes read past the end of one.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    asio::steady_timer delay_;
};

}  // namespace

// Takes one connection and then calls itself again. The handler holds a bare this, so Impl must
// still exist whenever it runs.
void WebServer::Impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        // The acceptor was closed, which ends the loop. Other errors cost one connection and
        // accepting goes on.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            error_code e2;
            // Fails when the client has already gone; the peer is then "?" and the session's first
            // read or handshake finds out.
            auto ep = socket.remote_endpoint(e2);
            std::string peer = e2 ? "?" : ep.address().to_string() + ":" + std::to_string(ep.port());
            // Checked before a session is made and counted: with 256 open, the next is closed
            // without an answer.
            if (connections >= kMostConnections) {
                socket.close(e2);  // full: the browser tries again
            } else if (tls != nullptr) {
                std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *tls), *this, peer)->run();
            } else {
                std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), *this, peer)->run();
            }
        }
        accept();
    });
}

WebServer::WebServer(asio::io_context& io, Hub& hub, TokenFile& token, WebOptions options)
    : impl_(std::make_unique<Impl>(io, hub, token, std::move(options))) {}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
WebServer::~WebServer() = default;

// Settings are checked first and the socket opened last, so a refused configuration never listens.
bool WebServer::start(std::string& error) {
    const WebOptions& o = impl_->options;
    // Naming either file asks for TLS; one alone is an error rather than a quiet fall back to
    // plain HTTP.
    if (!o.cert.empty() || !o.key.empty()) {
        if (o.cert.empty() || o.key.empty()) {
            error = "TLS needs both --tls-cert and --tls-key";
            return false;
        }
        tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        // With these versions turned off, TLS 1.2 and later remain.
        tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                          asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                          asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        error_code ec;
        tls_->use_certificate_chain_file(o.cert, ec);
        if (ec) {
            error = "the certificate " + o.cert + ": " + ec.message();
            return false;
        }
        tls_->use_private_key_file(o.key, asio::ssl::context::pem, ec);
        if (ec) {
            error = "the key " + o.key + ": " + ec.message();
            return false;
        }
        // Handed over only once both files have loaded.
        impl_->tls = tls_.get();
    }
    error_code ec;
    // Reads numeric IPv4 or IPv6 only and looks up no names, so "localhost" is refused.
    auto address = asio::ip::make_address(o.host, ec);
    if (ec) {
        error = "no such address to listen on: " + o.host + " (give a numeric address)";
        return false;
    }
    if (!address.is_loopback() && tls_ == nullptr && !o.allow_plain) {
        error = "listening on " + o.host +
                " without TLS would send the secret and the chats in the clear: name a certificate and key "
                "(--tls-cert, --tls-key), put a TLS proxy in front and listen on 127.0.0.1, or give --allow-plain-http";
        return false;
    }
    tcp::endpoint ep(address, o.port);
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    // Lets a restarted server bind while old connections on the port are still winding down. Each
    // step runs only if those before it succeeded, so ec keeps the first failure.
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + o.host + ":" + std::to_string(o.port) + ": " + ec.message();
        return false;
    }
    // Asked of the socket, since with port 0 the system picks one.
    port_ = a.local_endpoint().port();
    // Only queues the first accept; connections are served once the io_context runs.
    impl_->accept();
    return true;
}
