// Which line to the caller the door opens: VEXOCHAT_LINK read, or the host's
// drop file followed, and the options that frame the bytes on it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/dos_files.h"
#include "platform/link_fd.h"
#include "platform/link_kinds.h"
#include "platform/linux_link.h"

namespace {

HostLine host_line;

// The options a value may end with, each as it changes the setting.
enum class LinkOption { Telnet, Raw, Auto, Utf8, Cp437 };
struct OptionName {
    std::string_view suffix;
    LinkOption option;
};
constexpr OptionName kOptions[] = {
    {",telnet", LinkOption::Telnet},
    {",raw", LinkOption::Raw},
    {",auto", LinkOption::Auto},
    {",utf8", LinkOption::Utf8},
    {",cp437", LinkOption::Cp437},
};

// A decimal number of at most max; -1 when the text is anything else.
long parse_decimal(std::string_view s, long max) {
    if (s.empty() || s.size() > 10) return -1;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v <= max ? v : -1;
}

// "[::1]" names the IPv6 host ::1.
std::string host_name(std::string_view s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

bool split_host_port(std::string_view s, std::string& host, long& port, long min_port) {
    std::size_t colon = s.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = host_name(s.substr(0, colon));
    port = parse_decimal(s.substr(colon + 1), 65535);
    return !host.empty() && port >= min_port;
}

// Takes the options off the end of value. The last of ",telnet" and ",raw"
// wins, as does the last of ",auto", ",utf8" and ",cp437".
struct TakenOptions {
    int telnet = -1;  // -1: not said
    bool charset_said = false;
    LinkCharset charset = LinkCharset::Auto;
};
void take_charset(TakenOptions& taken, LinkCharset charset) {
    if (taken.charset_said) return;
    taken.charset_said = true;
    taken.charset = charset;
}

TakenOptions take_options(std::string_view& value) {
    TakenOptions taken;
    for (bool found = true; found;) {
        found = false;
        for (const OptionName& o : kOptions) {
            if (value.size() <= o.suffix.size() || !value.ends_with(o.suffix)) continue;
            value.remove_suffix(o.suffix.size());
            found = true;
            // Read from the end: an option already taken was written later.
            switch (o.option) {
                case LinkOption::Telnet: if (taken.telnet < 0) taken.telnet = 1; break;
                case LinkOption::Raw: if (taken.telnet < 0) taken.telnet = 0; break;
                case LinkOption::Auto: take_charset(taken, LinkCharset::Auto); break;
                case LinkOption::Utf8: take_charset(taken, LinkCharset::Utf8); break;
                case LinkOption::Cp437: take_charset(taken, LinkCharset::Cp437); break;
            }
        }
    }
    return taken;
}

// VEXOCHAT_CHARSET: unset or "auto" asks the terminal; any other name
// than UTF-8's is code page 437.
LinkCharset charset_named(std::string_view v) {
    if (v.empty() || v == "auto" || v == "AUTO") return LinkCharset::Auto;
    if (v == "utf8" || v == "utf-8" || v == "UTF8" || v == "UTF-8") return LinkCharset::Utf8;
    return LinkCharset::Cp437;
}

}  // namespace

namespace {
// The descriptors open when the program began, below kNotedDescriptors:
// a host's handle must be one of them, not a socket the door opened itself
// (its console's, say) that happens to carry the number the drop file names.
constexpr int kNotedDescriptors = 256;
struct InheritedDescriptors {
    bool noted = false;
    bool open[kNotedDescriptors] = {};
};
InheritedDescriptors inherited;
}  // namespace

void note_inherited_descriptors() {
    // One poll says of every descriptor in the range whether it is open.
    pollfd fds[kNotedDescriptors];
    for (int i = 0; i < kNotedDescriptors; ++i) fds[i] = {i, 0, 0};
    if (poll(fds, kNotedDescriptors, 0) < 0) return;
    for (int i = 0; i < kNotedDescriptors; ++i) inherited.open[i] = (fds[i].revents & POLLNVAL) == 0;
    inherited.noted = true;
}

void forget_inherited_descriptors() { inherited = InheritedDescriptors{}; }

bool descriptor_was_inherited(int fd) {
    // Nothing noted (a test's own process), or past the range: the
    // descriptor's own state is all there is to go on.
    if (!inherited.noted || fd >= kNotedDescriptors) return true;
    return fd >= 0 && inherited.open[fd];
}

bool descriptor_is_socket(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int type = 0;
    socklen_t len = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

LinkSetting parse_link_setting(std::string_view value, int port_index) {
    LinkSetting setting;
    if (value.empty()) {
        if (port_index < 0) return setting;
        setting.kind = LinkKind::Serial;
        setting.path = "/dev/ttyS" + std::to_string(port_index);
        return setting;
    }
    TakenOptions options = take_options(value);

    LinkSetting bad;
    if (value == "stdio") {
        setting.kind = LinkKind::Stdio;
    } else if (value.starts_with("fd:")) {
        long fd = parse_decimal(value.substr(3), INT_MAX);
        if (fd < 0) return bad;
        setting.kind = LinkKind::Descriptor;
        setting.fd = static_cast<int>(fd);
    } else if (value.starts_with("tcp:")) {
        long port = 0;
        if (!split_host_port(value.substr(4), setting.host, port, 1)) return bad;
        setting.kind = LinkKind::Tcp;
        setting.port = static_cast<int>(port);
    } else if (value.starts_with("listen:")) {
        std::string_view rest = value.substr(7);
        long port = 0;
        if (rest.find(':') == std::string_view::npos) {
            setting.host = "127.0.0.1";
            port = parse_decimal(rest, 65535);
        } else if (!split_host_port(rest, setting.host, port, 0)) {
            return bad;
        }
        if (port < 0) return bad;
        setting.kind = LinkKind::Listen;
        setting.port = static_cast<int>(port);
        // Whoever reaches a listening door is taken for a telnet client.
        if (options.telnet < 0) options.telnet = 1;
    } else if (value.starts_with("serial:") || value.starts_with("/")) {
        setting.path = std::string(value.starts_with("/") ? value : value.substr(7));
        if (setting.path.empty()) return bad;
        setting.kind = LinkKind::Serial;
    } else {
        return bad;
    }
    setting.telnet = options.telnet == 1;
    setting.charset = options.charset;
    return setting;
}

LinkSetting link_setting_for(std::string_view link_value, std::string_view charset_value, int port_index,
                             const HostLine& host) {
    LinkSetting setting;
    if (!link_value.empty() || !host.known) {
        setting = parse_link_setting(link_value, port_index);
        // The option on the link says more than the variable.
        std::string_view rest = link_value;
        if (take_options(rest).charset_said) return setting;
    } else if (host.comm_type == 0) {
        setting.local = true;
    } else if (host.handle >= 0 && host.handle <= INT_MAX && descriptor_was_inherited(static_cast<int>(host.handle)) &&
               descriptor_is_socket(static_cast<int>(host.handle))) {
        // The host's socket, already past its telnet layer or not: the
        // drop file does not say, so the bytes go as they are unless
        // VEXOCHAT_LINK asks for telnet.
        setting.kind = LinkKind::Descriptor;
        setting.fd = static_cast<int>(host.handle);
    } else {
        // No handle to share, or one that is no socket: the host put the
        // caller on standard input and output.
        setting.kind = LinkKind::Stdio;
    }
    setting.charset = charset_named(charset_value);
    return setting;
}

void set_host_line(const HostLine& line) { host_line = line; }

const HostLine& current_host_line() { return host_line; }

LinkSetting chosen_link_setting(int port_index) {
    return link_setting_for(env_value("VEXOCHAT_LINK"), env_value("VEXOCHAT_CHARSET"), port_index, host_line);
}

namespace {
Link* open_setting(const LinkSetting& setting, LinkNotice notice) {
    switch (setting.kind) {
    case LinkKind::Serial:
        return open_serial_link(setting.path, setting.telnet);
    case LinkKind::Descriptor:
        return open_inherited_link(setting.fd, setting.telnet);
    case LinkKind::Stdio:
        return open_stdio_link(setting.telnet);
    case LinkKind::Tcp:
        return open_tcp_link(setting.host, setting.port, setting.telnet);
    case LinkKind::Listen:
        return open_listen_link(setting.host, setting.port, setting.telnet, notice);
    case LinkKind::Invalid:
        break;
    }
    return nullptr;
}
}  // namespace

Link* open_linux_link(int port_index, LinkNotice notice) {
    LinkSetting setting = chosen_link_setting(port_index);
    if (setting.local) return nullptr;
    Link* link = open_setting(setting, notice);
    if (auto* fd_link = dynamic_cast<FdLink*>(link)) {
        fd_link->set_utf8(setting.charset == LinkCharset::Utf8);
        fd_link->set_charset_unknown(setting.charset == LinkCharset::Auto);
    }
    return link;
}

void ask_host_to_hang_up() {
    std::string node_dir = env_value("SBBSNODE");
    if (node_dir.empty()) return;
    struct stat st;
    if (stat(node_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (node_dir.back() != '/') node_dir += '/';
    std::string path = node_dir + "hangup.now";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) ::close(fd);
}
