#pragma once

// URLs as this program takes them apart and puts them together: pure functions on text, so they
// can be tested (and fuzzed) without a connection. The command line, the HTTP client and its
// redirects, the download session, its workers and the proxy settings all split and compose
// URLs here. A host is kept as a URL writes it (an IPv6 literal in brackets, "[::1]"), for the
// URLs, Host lines and texts that show it; SocketHost gives the address a socket looks up.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The parts of a URL as a request or a redirect gives it. Forms:
//   scheme://authority/path?query   an absolute URL (the scheme in any case)
//   //authority/path?query          a scheme-relative reference
//   /path?query                     a path on the same host
//   authority/path?query            a host name first, without a scheme ("server:81",
//                                   "server/x"), as a command line may give it
// The authority is [userinfo@]host[:port], the host a name, an IPv4 address or an IPv6 literal
// in brackets ("[2001:db8::1]:8080"). A fragment ("#...") is never part of a request and is
// dropped. Splitting never fails: HostError tells whether the host can be one.
struct UrlParts {
    std::string scheme; // lower case; empty when the URL names none
    bool hasAuthority = false;
    // The text before the authority's last "@", as written; never sent and never shown.
    std::string userInfo;
    std::string host; // as written, brackets kept; empty when there is none
    bool hasPort = false;
    // The port text after the host's ":", unchecked; empty ("host:/f") means the scheme's
    // default port, as RFC 3986 section 3.2.3 has it.
    std::string port;
    std::string pathAndQuery; // from the first "/" or "?" after the authority; may be empty
};

UrlParts SplitUrl(const std::string &url);

// The URL of `parts` as text: "scheme://" (or "//" for an authority without a scheme), the host
// and ":port" when it has one, then the path and query. The user information is left out.
// SplitUrl of the result gives `parts` again (without their user information).
std::string ComposeUrl(const UrlParts &parts);

// The URL of the file `fileName` at a location: "scheme://host/directory/fileName", the host
// as a location names it ("server", "server:81", "[::1]:8080"), the directory with or without
// its trailing "/" (empty for the host's root).
std::string LocationUrl(std::string_view scheme, std::string_view host, std::string_view directory,
                        std::string_view fileName);

// A host and port as an authority without user information writes them: "host",
// "host:port", "[v6]" or "[v6]:port". The host keeps its brackets; the port is all the text
// after the host's ":".
struct HostPort {
    std::string host;
    bool hasPort = false;
    std::string port;
};
HostPort SplitHostPort(std::string_view authority);

// Why `host` (as a URL writes it) cannot name a server, as a sentence without its full stop in
// the user's language;
// empty for one that can. Refused: an IPv6 zone id ("[fe80::1%25eth0]"), a bracket not closed
// ("[::1"), text after the closing bracket ("[::1]x"), brackets around anything but an IPv6
// address ("[zz]", "[192.0.2.1]"), a "[" or "]" in a name. Names are not checked further.
std::string HostError(std::string_view host);
// Why an address with a zone id (`address`, as shown) cannot name a server, in the same form.
std::string ZoneIdError(std::string_view address);

// The host as a socket looks it up: "::1" of "[::1]"; any other host as it is.
std::string SocketHost(std::string_view host);
// The host as a URL, a Host line and a status text write it: an IPv6 literal in brackets
// ("[::1]" of "::1" or of "[::1]"); any other host as it is.
std::string UrlHost(std::string_view host);
// "host:port" with the host as a URL writes it ("[::1]:3128"); the host alone for a port of 0.
std::string HostAndPort(std::string_view host, int32_t port);

// The target of a reference (a Location value) seen from the absolute URL `base`
// ("scheme://host[:port]/path?query"), as RFC 3986 section 5.2 resolves it: an absolute URL
// stands as it is, "//host/p" takes the base's scheme, "/p" its scheme and authority, "p" and
// "../p" are taken relative to the base's folder (dot segments removed), "?q" changes only the
// query. Leading and trailing blanks of the reference are ignored; fragments are dropped.
std::string ResolveReference(const std::string &base, const std::string &reference);

// The scheme of a reference in lower case, as ResolveReference reads it ("javascript" of
// "javascript:x", "ftp" of "FTP://h/"); empty when it names none.
std::string SchemeOf(const std::string &reference);

// A path with its "." and ".." segments removed (RFC 3986 section 5.2.4).
std::string RemoveDotSegments(const std::string &path);

// An authority without its user information: "host:port" of "user:password@host:port". The
// text may run past the authority's end: an "@" after a "/", "?" or "#" is left as it is.
std::string WithoutUserInfo(const std::string &authority);

// The URL as a text for people may show it: the password of its user information as "***"
// ("http://user:***@host/"), and a user information without a password, which may be a token,
// as "***" alone. Everything else as it is.
std::string ShownUrl(const std::string &url);

// A path and query as a request line carries them: every byte that RFC 3986 does not allow
// there (a space, '"', '<', '>', '\', '^', '`', '{', '|', '}', control characters and bytes
// beyond ASCII) percent-encoded; "%" and the characters it allows kept as they are.
std::string RequestTarget(const std::string &pathAndQuery);

// The name of the first control character of `text` ("CR", "LF", "TAB", "DEL" or its code such
// as "0x01"); empty when there is none. Such a character would end or split a request line.
std::string ControlCharacterIn(const std::string &text);

} // namespace platform
