#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A proxy to reach a location through, with the credentials its URL carried (empty when
// none). Direct: no proxy (a configuration script's "DIRECT").
struct ProxyServer {
    std::string Host; // bare, as the socket looks it up: "::1" for an IPv6 proxy, not "[::1]"
    int32_t Port = 0;
    std::string User, Password;
    bool Direct = false;
    // "http" for the proxies this program speaks to. Another scheme ("https", "socks5") names
    // one it cannot use, and empty a setting that could not be read: such a proxy is said and
    // the download stopped, never passed by in silence.
    std::string Scheme = "http";
    // "host:port" (or "DIRECT"): the proxy as status texts name it, never with credentials;
    // an IPv6 address in brackets ("[::1]:3128").
    std::string Name() const;
    // "scheme://host:port", the host as Name writes it, without credentials.
    std::string Url() const;
    // Whether requests can go through it: an HTTP proxy, or DIRECT.
    bool Usable() const { return Direct || Scheme == "http"; }
    bool operator==(const ProxyServer &) const = default;
};

// A proxy as the variables and settings write it: "http://user:pass@host:port/",
// "host:port", "host" (port 1080, as curl takes it), the host a name, an IPv4 address or an
// IPv6 address in brackets ("http://[::1]:3128"; bare without a port: "::1"), with the user
// name and password percent-decoded and the scheme in lower case ("SOCKS5://h" gives a proxy of
// scheme "socks5", which is not Usable). Nothing for an empty text, an empty scheme, or a host or
// port that cannot be one.
std::optional<ProxyServer> ParseProxyUrl(std::string_view text);

// Whether `host` (a name or an IP address, an IPv6 one with or without brackets, without a
// port) is left out by a no_proxy list: entries separated by commas or blanks, "*" for every
// host, a name matching itself and every name below it (".corp.example" and "corp.example" both
// match "a.corp.example"), an address matching the same address however it is written ("::1",
// "[::1]", "[0::1]:8080"). Case does not matter; a port after an entry is ignored.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

// Whether `host` is left out by a Windows bypass list: entries separated by ";" (or blanks),
// "<local>" for every name without a dot, "*" standing for any characters ("*.corp.example",
// "10.*"; an IPv6 address is matched in its canonical form), an address matching the same
// address. Case does not matter; a scheme or port written with an entry is ignored.
bool BypassListMatches(std::string_view bypass, std::string_view host);

// The proxies of a Windows proxy list for `scheme`, in order: entries separated by ";" (or
// blanks), each "host[:port]" for every scheme or "scheme=host[:port]" for one ("http=a:80;
// https=b:443"), "DIRECT" for none. Entries for other schemes, and ones that cannot be read,
// are left out; a list with entries for named schemes only and none for `scheme` gives none,
// unless it has a "socks=" entry: the system's own clients take that one for every scheme
// without an entry of its own, so it is returned, of scheme "socks" (not Usable). An entry
// written "scheme://host:port" is of that scheme.
std::vector<ProxyServer> ParseProxyList(std::string_view list, std::string_view scheme);

// Why the options' proxy server (a host name or an IP address without its port; an IPv6 one with
// or without brackets, "::1" or "[::1]") cannot be one, as a sentence without its full stop;
// empty for one that can. Its Host is then SocketHost of it.
std::string ProxyHostError(std::string_view host);

} // namespace platform
