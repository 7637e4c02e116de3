// The doors' console sockets the web console is attached to, and the
// browsers it relays them to: looking for the sockets, reading each door's
// messages into its copy of the screen, sending the browsers that look at a
// node the cells that changed, and the browsers' keys back to the door.
#include "web_hub.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <boost/asio/write.hpp>

#include "platform/console_sockets.h"
#include "platform/cp437.h"

namespace asio = boost::asio;
using error_code = boost::system::error_code;

namespace {

// A page is news for as long as the door may still be ringing it (ten
// cycles of its marquee, as the door keeps it for consoles that attach).
constexpr auto kPageNews = std::chrono::seconds(80);

void log_line(const std::string& s) { std::fprintf(stderr, "vexochat-web: %s\n", s.c_str()); }

// One immutable string behind a shared pointer: to_all() and to_watchers() hand the same one to
// each browser, and it lives until the last holder lets go of it.
std::shared_ptr<const std::string> shared(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

}  // namespace

// Escapes the quote, the backslash, the control bytes and 0x7F. Bytes from 0x80 up pass unchanged,
// so multi-byte UTF-8 characters stay whole; the text must be UTF-8 already.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A door's socket and what is known of its screen. It is held by shared_ptr because the handlers
// pending on the socket capture it, and they may run after the door has left doors_.
struct Hub::Door {
    explicit Door(asio::io_context& io) : sock(io) {}
    asio::local::stream_protocol::socket sock;
    std::string path;
    int node = 0;
    bool connected = false;
    // Set when the door leaves doors_. Closing the socket does not take back handlers already
    // queued, so each of them looks here first and returns.
    bool gone = false;
    // Keeps its place in the door's messages from one read to the next, and holds the screen as
    // the door has it now.
    DoorOutputReader reader;
    // What the browsers looking at the node have been sent.
    std::array<std::uint8_t, kConsoleScreenBytes> sent{};
    int sent_col = 1, sent_row = 1;
    // False until the first screen is in `sent`; before that there is nothing to work out changes
    // against.
    bool have_sent = false;
    std::array<std::uint8_t, 16384> buf{};
    std::string keys, writing;  // keys waiting, keys being written
    bool write_busy = false;
    // Keeps the log to one line per jam; a write that completes clears it.
    bool told_dropped = false;
    NodeListing listing;
    int consoles = 0;  // other consoles attached
    std::string page;  // the page going on, as the browsers are told it
    std::chrono::steady_clock::time_point page_at;
};

Hub::Hub(asio::io_context& io) : io_(io), scan_timer_(io), patterns_(console_socket_patterns()) {}

Hub::~Hub() = default;

// ---- browsers

void Hub::add(WebClient* c) {
    clients_.push_back(c);
    std::string glyphs;
    // One glyph for each byte value in order, so that the character at position b of the text
    // belongs to byte b.
    for (int b = 0; b < 256; ++b) append_utf8(glyphs, cp437_glyph(static_cast<std::uint8_t>(b)));
    c->send_text(shared("{\"t\":\"hello\",\"glyphs\":" + json_string(glyphs) + "}"));
    // scanning_ stays true after the last browser leaves, until the timer's next scan finds
    // nobody. A browser that comes within that time takes the other branch, so no second chain of
    // scans starts.
    if (!scanning_) {
        scan();  // attaches to the doors and sends the list to everybody
    } else {
        c->send_text(shared(last_list_));
    }
    // Pages were announced when they came in; a browser that connects later is told here of those
    // still going on.
    for (auto& [path, d] : doors_)
        if (!d->page.empty()) c->send_text(shared(d->page));
}

void Hub::remove(WebClient* c) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
    // The list carries the number of watchers per node, so it is out of date once a watching
    // browser leaves.
    if (c->watching != 0) list_changed();
}

void Hub::drop_session(const std::string& session) {
    // The loop runs over a copy, so that a change to clients_ on the way cannot upset the
    // iteration.
    for (WebClient* c : std::vector<WebClient*>(clients_))
        if (c->session == session) c->drop("logged out");
}

void Hub::to_all(const std::string& text) {
    auto msg = shared(text);
    for (WebClient* c : std::vector<WebClient*>(clients_)) c->send_text(msg);
}

void Hub::to_watchers(int node, std::shared_ptr<const std::string> msg, bool binary) {
    for (WebClient* c : std::vector<WebClient*>(clients_)) {
        if (c->watching != node) continue;
        if (binary)
            c->send_binary(msg);
        else
            c->send_text(msg);
    }
}

// A door still connecting is not found. Should two connected doors have the same node, the one
// whose path sorts first is taken.
Hub::Door* Hub::door_of_node(int node) {
    for (auto& [path, d] : doors_)
        if (d->node == node && d->connected) return d.get();
    return nullptr;
}

// The message starts with the node, low byte first: node 300 is 0x2C 0x01. Then comes either the
// whole screen or what differs between `sent` and the reader's cells.
std::string Hub::screen_message(const Door& d, bool whole) {
    std::string out;
    out.push_back(static_cast<char>(d.node & 0xFF));
    out.push_back(static_cast<char>((d.node >> 8) & 0xFF));
    if (whole)
        console_encode_frame(d.reader.cells.data(), d.reader.cursor_col, d.reader.cursor_row, out);
    else
        console_encode_changes(d.sent.data(), d.sent_col, d.sent_row, d.reader.cells.data(), d.reader.cursor_col,
                               d.reader.cursor_row, out);
    return out;
}

void Hub::open_node(WebClient* c, int node) {
    c->watching = node;
    Door* d = node != 0 ? door_of_node(node) : nullptr;
    // No such door: the browser looks at none, and the answer below says node 0 instead of the one
    // it asked for.
    if (node != 0 && d == nullptr) c->watching = 0;
    c->send_text(shared("{\"t\":\"opened\",\"node\":" + std::to_string(c->watching) + "}"));
    // The whole screen, because the changes sent from now on need one to build on. It follows the
    // "opened" message, so the browser knows by then which node it shows.
    if (d != nullptr && d->reader.have_frame) c->send_binary(shared(screen_message(*d, true)));
    list_changed();
}

void Hub::from_browser(WebClient* c, const std::string& msg) {
    if (msg.size() == 3 && msg[0] == web_msg::kOpen) {
        // The bytes are made unsigned before they are joined; a plain char of 0x80 or more could
        // be negative and spoil the number. 0x2C 0x01 gives 0x2C | 0x100 = 300.
        open_node(c, static_cast<std::uint8_t>(msg[1]) | (static_cast<std::uint8_t>(msg[2]) << 8));
        return;
    }
    // A type byte and then pairs, so the length is odd: two keys make 5 bytes, and a message of 4
    // is ignored whole.
    if (msg.size() < 3 || msg[0] != web_msg::kKeys || (msg.size() - 1) % 2 != 0) return;  // not ours: ignored
    Door* d = c->watching != 0 ? door_of_node(c->watching) : nullptr;
    if (d == nullptr) return;
    for (std::size_t i = 1; i + 1 < msg.size(); i += 2) {
        // Checked for each key, so the queue holds whole keys: at 1533 bytes the 512th still fits
        // (1536), the next does not. Bytes already handed to the socket are in `writing` and do
        // not count.
        if (d->keys.size() + 3 > kMostKeyBytes) {
            if (!d->told_dropped) log_line("node " + std::to_string(d->node) + " takes no keys; the browser's are dropped");
            d->told_dropped = true;
            break;
        }
        d->keys.push_back(static_cast<char>(console_msg::kKey));
        d->keys.push_back(msg[i]);
        d->keys.push_back(msg[i + 1]);
    }
    // A key from the sysop answers the page, as on the console.
    if (!d->page.empty()) {
        // Cleared before the browsers are told, so the keys that follow do not send page-off
        // again.
        d->page.clear();
        to_all("{\"t\":\"page-off\",\"node\":" + std::to_string(d->node) + "}");
    }
    // write_keys() needs the owning pointer for its handler. The door was just found in doors_, so
    // the lookup does not make an empty entry.
    write_keys(doors_[d->path]);
}

// ---- doors

void Hub::schedule_scan() {
    // Setting the time anew cancels a wait still pending; its handler then gets an error and does
    // not scan, which leaves a single chain.
    scan_timer_.expires_after(std::chrono::milliseconds(kScanMs));
    scan_timer_.async_wait([this](error_code ec) {
        if (!ec) scan();
    });
}

void Hub::detach_all() {
    for (auto& [path, d] : doors_) {
        d->gone = true;
        error_code ignored;
        d->sock.close(ignored);
    }
    doors_.clear();
    // With the last list forgotten, the next list differs from it, even one without nodes, and so
    // reaches the browser that starts the scanning again.
    last_list_.clear();
}

void Hub::scan() {
    if (clients_.empty()) {
        // Nobody looks: the doors are let be.
        scanning_ = false;
        // Returns without setting the timer, so nothing runs until add() calls scan() again.
        detach_all();
        return;
    }
    scanning_ = true;
    host_.refresh();
    unsigned me = current_user();
    for (const ConsoleSocketFile& f : find_console_sockets(patterns_)) {
        if (f.owner != me) {
            // Each path is reported once, though it turns up at every scan; attach() shares this
            // list.
            if (std::find(refused_.begin(), refused_.end(), f.path) == refused_.end()) {
                log_line(f.path + " is another user's socket; it is left alone");
                refused_.push_back(f.path);
            }
            continue;
        }
        // doors_ also holds the doors still connecting, so none is attached twice. A failed attach
        // has removed its entry, and is tried again here.
        if (doors_.count(f.path) == 0) attach(f.path, f.node);
    }
    auto now = std::chrono::steady_clock::now();
    for (auto& [path, d] : doors_) {
        if (!d->connected) continue;
        d->listing = host_.describe(d->node);
        // Three connections mean two other consoles; a count of zero or below is shown as 0, not
        // as -1.
        int n = console_socket_connections(path);
        d->consoles = n > 0 ? n - 1 : 0;  // less this server's own
        if (!d->page.empty() && now - d->page_at > kPageNews) {
            d->page.clear();
            to_all("{\"t\":\"page-off\",\"node\":" + std::to_string(d->node) + "}");
        }
    }
    list_changed();
    schedule_scan();
}

void Hub::attach(const std::string& path, int node) {
    auto d = std::make_shared<Door>(io_);
    d->path = path;
    d->node = node;
    // Entered before the connection stands, so the next scan sees the path as taken. Until
    // `connected` is set, the door is neither listed nor given keys.
    doors_[path] = d;
    d->sock.async_connect(asio::local::stream_protocol::endpoint(path), [this, d](error_code ec) {
        if (d->gone) return;
        if (ec) {
            door_gone(d->path, nullptr);  // a stale socket, or a door full of consoles: tried again later
            return;
        }
        unsigned uid = 0;
        // scan() looked at the owner of the socket file; this looks at the process that answers,
        // before a byte is sent or read.
        if (!socket_peer_user(d->sock.native_handle(), uid) || uid != current_user()) {
            if (std::find(refused_.begin(), refused_.end(), d->path) == refused_.end()) {
                log_line(d->path + " is answered by another user's process; it is left alone");
                refused_.push_back(d->path);
            }
            door_gone(d->path, nullptr);
            return;
        }
        d->connected = true;
        // The version has to be the first byte the door gets. Nothing is lost by assigning, as
        // door_of_node() gives no browser's keys to a door before it is connected.
        d->keys.assign(1, static_cast<char>(kConsoleProtocolVersion));
        write_keys(d);
        start_read(d);
        d->listing = host_.describe(d->node);
        list_changed();
    });
}

void Hub::start_read(const std::shared_ptr<Door>& d) {
    // One read at a time goes into buf; the captured pointer keeps the Door, and buf with it,
    // until the handler has run.
    d->sock.async_read_some(asio::buffer(d->buf), [this, d](error_code ec, std::size_t n) {
        if (d->gone) return;
        if (ec) {
            door_gone(d->path, "the door hung up");
            return;
        }
        on_door_bytes(*d, n);
        // on_door_bytes() may have let the door go, and then no further read is started.
        if (!d->gone) start_read(d);
    });
}

// Takes in all the bytes of one read before it sends anything, so several updates in that read
// reach the browsers as one set of changes. The caller's pointer keeps `d` alive when door_gone()
// removes it here.
void Hub::on_door_bytes(Door& d, std::size_t n) {
    DoorOutputEvents ev;
    for (std::size_t i = 0; i < n; ++i) {
        if (door_output_feed(d.reader, d.buf[i], ev)) continue;
        door_gone(d.path, d.reader.version != kConsoleProtocolVersion ? "the door speaks another console version"
                                                                       : "the door sent what this console does not understand");
        return;
    }
    if (ev.screen_changed && d.reader.have_frame) {
        bool first = !d.have_sent;
        std::string msg = screen_message(d, first);
        // Two bytes are the node number alone: no change to tell.
        if (msg.size() > 2) to_watchers(d.node, shared(std::move(msg)), true);
        // Kept in step even when nobody looks at the node, since these cells are what the next
        // changes are measured against.
        d.sent = d.reader.cells;
        d.sent_col = d.reader.cursor_col;
        d.sent_row = d.reader.cursor_row;
        d.have_sent = true;
        if (first) list_changed();
    }
    std::string node = std::to_string(d.node);
    if (ev.beeps > 0) to_watchers(d.node, shared("{\"t\":\"beep\",\"node\":" + node + "}"), false);
    if (ev.tone_hz >= 0)
        to_watchers(d.node, shared("{\"t\":\"tone\",\"node\":" + node + ",\"hz\":" + std::to_string(ev.tone_hz) + "}"),
                    false);
    if (ev.page) {
        std::string name = d.reader.page_name;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        d.page = "{\"t\":\"page\",\"node\":" + std::to_string(d.reader.page_node) +
                 ",\"name\":" + json_string(utf8_of_cp437(name, 35)) +
                 ",\"reason\":" + json_string(utf8_of_cp437(d.reader.page_reason, 80)) + "}";
        d.page_at = std::chrono::steady_clock::now();
        log_line("a page from " + utf8_of_cp437(name, 35) + " on node " + node);
        to_all(d.page);
    }
    // Comes last, so that a final screen, beep or page in the same read goes out before the end is
    // told.
    if (ev.ended) door_gone(d.path, "the door has ended");
}

void Hub::write_keys(const std::shared_ptr<Door>& d) {
    // One write at a time: keys that come meanwhile gather in `keys`, and the handler below sends
    // them when it calls this again.
    if (d->write_busy || d->keys.empty() || d->gone) return;
    // The socket reads from `writing` until the handler runs, so that string must stay untouched;
    // new keys go to the other one.
    d->writing.swap(d->keys);
    d->keys.clear();
    d->write_busy = true;
    asio::async_write(d->sock, asio::buffer(d->writing), [this, d](error_code ec, std::size_t) {
        d->write_busy = false;
        d->writing.clear();
        if (d->gone) return;
        if (ec) {
            door_gone(d->path, "the door hung up");
            return;
        }
        d->told_dropped = false;
        write_keys(d);
    });
}

void Hub::door_gone(const std::string& path, const char* why) {
    auto it = doors_.find(path);
    // The door may have been let go already, and then a second call does nothing.
    if (it == doors_.end()) return;
    // Holds the Door past the erase: callers pass its own path member as `path`, which would
    // otherwise go with it.
    std::shared_ptr<Door> d = it->second;
    doors_.erase(it);
    d->gone = true;
    error_code ignored;
    d->sock.close(ignored);
    // A door that never got connected was not listed, so no browser has to be told.
    if (!d->connected) return;
    if (!d->reader.have_frame) {
        // Let go before its first screen: a door with all its consoles
        // attached. Tried again at each look, said once.
        if (std::find(full_.begin(), full_.end(), path) == full_.end()) {
            log_line("node " + std::to_string(d->node) + " let this console go at once (all its consoles attached?)");
            full_.push_back(path);
        }
        list_changed();
        return;
    }
    // Its screen has been seen, so should it let this console go at once another time, that is
    // reported again.
    full_.erase(std::remove(full_.begin(), full_.end(), path), full_.end());
    if (why != nullptr) log_line("node " + std::to_string(d->node) + ": " + why);
    if (!d->page.empty()) to_all("{\"t\":\"page-off\",\"node\":" + std::to_string(d->node) + "}");
    std::string msg = "{\"t\":\"end\",\"node\":" + std::to_string(d->node) + ",\"why\":" +
                      json_string(why != nullptr ? why : "gone") + "}";
    for (WebClient* c : std::vector<WebClient*>(clients_)) {
        // The door is already out of doors_, so a door found here is another one with the same
        // node; the browsers then stay with that node.
        if (c->watching != d->node || door_of_node(d->node) != nullptr) continue;
        c->send_text(shared(msg));
        c->watching = 0;
    }
    list_changed();
}

// Sorted by node, so the same state gives the same text, which list_changed() relies on.
std::string Hub::node_list_json() {
    std::vector<const Door*> shown;
    // A door is listed once its first screen has come.
    for (auto& [path, d] : doors_)
        if (d->connected && d->reader.have_frame) shown.push_back(d.get());
    std::sort(shown.begin(), shown.end(), [](const Door* a, const Door* b) { return a->node < b->node; });
    std::string out = "{\"t\":\"nodes\",\"nodes\":[";
    for (const Door* d : shown) {
        int watchers = 0;
        for (const WebClient* c : clients_) watchers += c->watching == d->node ? 1 : 0;
        // An entry ends in '}', so the text ends in '[' just before the first one, which gets no
        // comma.
        if (out.back() != '[') out += ',';
        out += "{\"node\":" + std::to_string(d->node) + ",\"caller\":" + json_string(d->listing.caller) +
               ",\"doing\":" + json_string(d->listing.doing) + ",\"consoles\":" + std::to_string(d->consoles) +
               ",\"watchers\":" + std::to_string(watchers) + ",\"paging\":" + (d->page.empty() ? "false" : "true") +
               "}";
    }
    return out + "]}";
}

// Cheap to call after anything that might matter, as scan() does each time: an unchanged text is
// not sent. The text is kept for browsers that connect later.
void Hub::list_changed() {
    std::string list = node_list_json();
    if (list == last_list_) return;
    last_list_ = list;
    to_all(list);
}
