#pragma once

// URLs as the HTTP client takes them apart and puts them together: pure functions on text,
// so they can be tested (and fuzzed) without a connection.

#include <string>

namespace platform {

// The parts of a URL as a request or a redirect gives it. Forms:
//   scheme://authority/path?query   an absolute URL (the scheme in any case)
//   //authority/path?query          a scheme-relative reference
//   /path?query                     a path on the same host
//   authority/path?query            a host name first, without a scheme ("server:81",
//                                   "server/x"), as a command line may give it
// The authority is host[:port] (any user information before "@" is dropped: it is never sent
// and never shown). A fragment ("#...") is never part of a request and is dropped.
struct UrlParts {
    std::string scheme; // lower case; empty when the URL names none
    bool hasAuthority = false;
    std::string host; // empty when there is none
    bool hasPort = false;
    std::string port;         // the port text after the host's ":", unchecked
    std::string pathAndQuery; // from the first "/" or "?" after the authority; may be empty
};

UrlParts SplitUrl(const std::string &url);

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
