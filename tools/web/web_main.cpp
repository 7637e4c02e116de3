// vexochat-web: the sysop's console in a browser. It attaches to the
// console sockets of this user's doors (found as vexochat-console --list
// finds them), shows each node's screen on a page it serves itself, and
// sends the keys typed there to the door as the sysop's.
//
//   vexochat-web [--listen ADDRESS:PORT] [--tls-cert FILE --tls-key FILE]
//                [--allow-plain-http] [--secure-cookies] [--origin URL]...
//                [--token-file FILE] [--new-token]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "door/settings.h"
#include "platform/linux_clock.h"
#include "platform/platform.h"
#include "web_http.h"
#include "web_hub.h"
#include "web_secret.h"

namespace {

const char kUsage[] =
    "usage: vexochat-web [--listen ADDRESS:PORT] [--tls-cert FILE --tls-key FILE] [--allow-plain-http]\n"
    "                    [--secure-cookies] [--origin URL]... [--token-file FILE] [--new-token]\n"
    "  Serves the sysop's console of this user's doors to a browser, on 127.0.0.1:8437 unless told.\n"
    "  The secret is the token in the token file (made on first start); --new-token replaces it.\n";

bool parse_listen(const std::string& s, WebOptions& o) {
    auto colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = s.substr(0, colon), port = s.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    char* end = nullptr;
    long p = std::strtol(port.c_str(), &end, 10);
    if (host.empty() || port.empty() || *end != '\0' || p < 0 || p > 65535) return false;
    o.host = host;
    o.port = static_cast<unsigned short>(p);
    return true;
}

std::string url_of(const WebOptions& o, unsigned short port, bool tls) {
    bool v6 = o.host.find(':') != std::string::npos;
    std::string host = o.host == "0.0.0.0" ? "127.0.0.1" : o.host == "::" ? "[::1]" : v6 ? "[" + o.host + "]" : o.host;
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port) + "/";
}

}  // namespace

int main(int argc, char** argv) {
    // The settings file's console key counts here as it does for the door
    // and vexochat-console.
    apply_settings_environment();
    WebOptions options;
    std::string token_path = default_token_path();
    bool new_token = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vexochat-web: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--listen") {
            if (!parse_listen(value(), options)) {
                std::fprintf(stderr, "vexochat-web: --listen wants ADDRESS:PORT, as 127.0.0.1:8437\n");
                return 2;
            }
        } else if (a == "--tls-cert") {
            options.cert = value();
        } else if (a == "--tls-key") {
            options.key = value();
        } else if (a == "--allow-plain-http") {
            options.allow_plain = true;
        } else if (a == "--secure-cookies") {
            options.secure_cookies = true;
        } else if (a == "--origin") {
            std::string o = value();
            while (!o.empty() && o.back() == '/') o.pop_back();
            options.origins.push_back(o);
        } else if (a == "--token-file") {
            token_path = value();
        } else if (a == "--new-token") {
            new_token = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (token_path.empty() || token_path[0] != '/') {
        std::fprintf(stderr, "vexochat-web: the token file's path must be absolute (set HOME or XDG_CONFIG_HOME, or give --token-file)\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    Plat.clock = linux_clock();

    TokenFile token(token_path);
    std::string error;
    bool made = false;
    if (new_token ? !token.renew(error) : !token.load(made, error)) {
        std::fprintf(stderr, "vexochat-web: %s\n", error.c_str());
        return 1;
    }
    if (new_token) {
        // For the server that runs, or will: it reads the file again.
        std::fprintf(stdout, "vexochat-web: a new secret is in %s; the old one and its sessions no longer work; log in at\n  %s#token=%s\n",
                     token.path().c_str(), url_of(options, options.port, !options.cert.empty()).c_str(),
                     token.current().c_str());
        return 0;
    }

    boost::asio::io_context io;
    Hub hub(io);
    WebServer server(io, hub, token, options);
    if (!server.start(error)) {
        std::fprintf(stderr, "vexochat-web: %s\n", error.c_str());
        return 1;
    }
    std::string url = url_of(options, server.port(), server.tls());
    if (!server.tls() && options.allow_plain && options.host != "127.0.0.1" && options.host != "::1")
        std::fprintf(stderr,
                     "vexochat-web: WARNING: plain HTTP on %s: the secret, the cookie and the chats cross the "
                     "network unencrypted\n",
                     options.host.c_str());
    std::fprintf(stderr, "vexochat-web: listening on %s\n", url.c_str());
    if (made) {
        // Shown this once; the file keeps it for the sysop alone.
        std::fprintf(stdout, "vexochat-web: a new secret is in %s; log in at\n  %s#token=%s\n", token.path().c_str(),
                     url.c_str(), token.current().c_str());
        std::fflush(stdout);
    }
    std::fflush(stderr);

    boost::asio::signal_set stop(io, SIGINT, SIGTERM);
    stop.async_wait([&](const boost::system::error_code&, int) {
        std::fprintf(stderr, "vexochat-web: stopped\n");
        io.stop();
    });
    io.run();
    // The connections still in the io_context refer to the server and the
    // hub; the process ends here rather than taking them apart in order.
    std::fflush(stderr);
    std::exit(0);
}
