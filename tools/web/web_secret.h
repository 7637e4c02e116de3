// The web console's secret and its logins: the token kept in the sysop's
// configuration directory, and the sessions of the browsers that gave it.
#pragma once

#include <chrono>
#include <map>
#include <string>

// Random bytes from the system, as lower-case hex digits (2 per byte).
std::string random_hex(std::size_t bytes);

// Compares without leaking through the time taken where they first differ.
bool same_secret(const std::string& a, const std::string& b);

// $XDG_CONFIG_HOME/vexochat/web-token, else ~/.config/vexochat/web-token.
std::string default_token_path();

// The token in its file, read again whenever the file is replaced.
class TokenFile {
public:
    explicit TokenFile(std::string path) : path_(std::move(path)) {}

    // Reads the file, or makes it with a new token when there is none
    // (`made` tells). False and the reason in `error` when the file cannot
    // be read or made, or others may read it.
    bool load(bool& made, std::string& error);
    // Replaces the token with a new one (by rename); the old one stops
    // working at once, and so do the sessions made with it.
    bool renew(std::string& error);
    // The token now, re-read when the file changed since.
    const std::string& current();
    const std::string& path() const { return path_; }

private:
    bool read(std::string& error);
    bool write_new(std::string& error);

    std::string path_;
    std::string token_;
    long long seen_mtime_ns_ = 0;
    unsigned long seen_ino_ = 0;
};

// The browsers logged in: a random session id each, with the token it was
// made under and when it lapses.
class Sessions {
public:
    static constexpr auto kLifetime = std::chrono::hours(24 * 7);
    static constexpr std::size_t kMost = 64;

    std::string open(const std::string& token);
    // The session is known, not lapsed, and made under the current token.
    bool valid(const std::string& id, const std::string& token);
    void close(const std::string& id);

private:
    struct Entry {
        std::string token;
        std::chrono::steady_clock::time_point until;
    };
    std::map<std::string, Entry> entries_;
};
