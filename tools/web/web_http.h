// The web console's HTTP and WebSocket side: the page, the login with the
// secret, the sessions' cookies, and the upgrade to the WebSocket that
// carries the doors' screens and the sysop's keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "web_hub.h"
#include "web_secret.h"

struct WebOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8437;
    std::string cert, key;  // TLS when both are named
    bool allow_plain = false;  // plain HTTP on an address other than loopback
    bool secure_cookies = false;  // Secure cookies without TLS here (behind a TLS proxy)
    std::vector<std::string> origins;  // other origins allowed (a proxy's)
    int wrong_secret_delay_ms = 1000;
};

class WebServer {
public:
    WebServer(boost::asio::io_context& io, Hub& hub, TokenFile& token, WebOptions options);
    ~WebServer();

    // Loads the certificate, binds and starts to accept. False and the
    // reason in `error` when it cannot.
    bool start(std::string& error);
    unsigned short port() const { return port_; }
    bool tls() const { return tls_ != nullptr; }

    // The connections open now, HTTP and WebSocket; more are refused.
    static constexpr int kMostConnections = 256;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<boost::asio::ssl::context> tls_;
    unsigned short port_ = 0;
};
