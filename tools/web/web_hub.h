// The web console's middle: the doors' console sockets it is attached to
// and the browsers' WebSockets, on one io_context and one thread. What a
// door sends goes to the browsers that look at its node; what a browser
// types goes to the door as the sysop's keys. Neither side waits for the
// other: a door's socket is read as fast as it writes, a browser that
// falls behind is let go, and keys that a door does not take are dropped
// once a small queue is full.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include "nodes/node_listing.h"
#include "platform/console_protocol.h"

// One browser's WebSocket, whatever carries it.
class WebClient {
public:
    virtual ~WebClient() = default;
    virtual void send_text(std::shared_ptr<const std::string> msg) = 0;
    virtual void send_binary(std::shared_ptr<const std::string> msg) = 0;
    // Lets the browser go (later, from the io_context).
    virtual void drop(const char* why) = 0;

    std::string session;
    std::string peer;  // address and port, for the log
    int watching = 0;  // the node whose screen it is sent; 0: none
};

// Messages a browser sends, one WebSocket binary message each:
//   'O' node (2, low byte first)   look at the node (0: at none)
//   'K' character scan ...         keys for the node looked at
namespace web_msg {
constexpr char kOpen = 'O', kKeys = 'K';
}

class Hub {
public:
    explicit Hub(boost::asio::io_context& io);
    ~Hub();

    // How often the sockets are looked for while a browser is connected.
    static constexpr int kScanMs = 1000;
    // Keys waiting for a door that does not take them, at most.
    static constexpr std::size_t kMostKeyBytes = 3 * 512;

    void add(WebClient* c);
    void remove(WebClient* c);
    // A binary message from a browser.
    void from_browser(WebClient* c, const std::string& msg);
    // The sessions that logged out: their browsers are let go.
    void drop_session(const std::string& session);

    int clients() const { return static_cast<int>(clients_.size()); }

private:
    struct Door;
    void scan();
    void schedule_scan();
    void attach(const std::string& path, int node);
    void start_read(const std::shared_ptr<Door>& d);
    void on_door_bytes(Door& d, std::size_t n);
    void write_keys(const std::shared_ptr<Door>& d);
    void door_gone(const std::string& path, const char* why);
    void open_node(WebClient* c, int node);
    void list_changed();
    void detach_all();
    std::string node_list_json();
    void to_all(const std::string& text);
    void to_watchers(int node, std::shared_ptr<const std::string> msg, bool binary);
    Door* door_of_node(int node);
    std::string screen_message(const Door& d, bool whole);

    boost::asio::io_context& io_;
    boost::asio::steady_timer scan_timer_;
    bool scanning_ = false;
    std::vector<WebClient*> clients_;
    std::map<std::string, std::shared_ptr<Door>> doors_;  // by socket path
    std::vector<std::string> patterns_;
    NodeListingReader host_;
    std::string last_list_;
    std::vector<std::string> refused_;  // paths already reported as another user's
    std::vector<std::string> full_;     // doors that let this server go before a screen, reported
};

// A UTF-8 text as a JSON string literal.
std::string json_string(const std::string& s);
