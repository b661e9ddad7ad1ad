#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An HTTP proxy to reach a location through, with the credentials its URL carried (empty when
// none). Direct: no proxy (a configuration script's "DIRECT").
struct ProxyServer {
    std::string Host;
    int32_t Port = 0;
    std::string User, Password;
    bool Direct = false;
    // "host:port" (or "DIRECT"): the proxy as status texts name it, never with credentials.
    std::string Name() const;
    bool operator==(const ProxyServer &) const = default;
};

// A proxy as the variables and settings write it: "http://user:pass@host:port/",
// "host:port", "host" (port 1080, as curl takes it), with the user name and password
// percent-decoded. Nothing for an empty text, another scheme than http, or a host or port
// that cannot be one.
std::optional<ProxyServer> ParseProxyUrl(std::string_view text);

// Whether `host` (a name or an IPv4 address, without a port) is left out by a no_proxy list:
// entries separated by commas or blanks, "*" for every host, a name matching itself and every
// name below it (".corp.example" and "corp.example" both match "a.corp.example"), an address
// matching itself. Case does not matter; a port after an entry is ignored.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

// Whether `host` is left out by a Windows bypass list: entries separated by ";" (or blanks),
// "<local>" for every name without a dot, "*" standing for any characters ("*.corp.example",
// "10.*"). Case does not matter; a scheme or port written with an entry is ignored.
bool BypassListMatches(std::string_view bypass, std::string_view host);

// The proxies of a Windows proxy list for `scheme`, in order: entries separated by ";" (or
// blanks), each "host[:port]" for every scheme or "scheme=host[:port]" for one ("http=a:80;
// https=b:443"), "DIRECT" for none. Entries for other schemes, and ones that cannot be read,
// are left out; a list with entries for named schemes only and none for `scheme` gives none.
std::vector<ProxyServer> ParseProxyList(std::string_view list, std::string_view scheme);

} // namespace platform
