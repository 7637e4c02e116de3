// Opening the caller's line as VEXOCHAT_LINK names it.
#include <climits>

#include "platform/dos_files.h"
#include "platform/link_kinds.h"
#include "platform/linux_link.h"

namespace {

constexpr std::string_view kTelnetSuffix = ",telnet";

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

}  // namespace

LinkSetting parse_link_setting(std::string_view value, int port_index) {
    LinkSetting setting;
    if (value.empty()) {
        if (port_index < 0) return setting;
        setting.kind = LinkKind::Serial;
        setting.path = "/dev/ttyS" + std::to_string(port_index);
        return setting;
    }
    if (value.size() > kTelnetSuffix.size() && value.ends_with(kTelnetSuffix)) {
        setting.telnet = true;
        value.remove_suffix(kTelnetSuffix.size());
    }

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
        setting.telnet = true;
    } else if (value.starts_with("serial:") || value.starts_with("/")) {
        setting.path = std::string(value.starts_with("/") ? value : value.substr(7));
        if (setting.path.empty()) return bad;
        setting.kind = LinkKind::Serial;
    } else {
        return bad;
    }
    return setting;
}

Link* open_linux_link(int port_index, LinkNotice notice) {
    LinkSetting setting = parse_link_setting(env_value("VEXOCHAT_LINK"), port_index);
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
        return open_listen_link(setting.host, setting.port, notice);
    case LinkKind::Invalid:
        break;
    }
    return nullptr;
}
