// The proxy rules on their own: proxy URLs as the variables write them, no_proxy lists, Windows
// bypass lists and proxy lists.
#include "platform/ProxyRules.h"

#include <gtest/gtest.h>

namespace {

using platform::ProxyServer;

ProxyServer Proxy(const std::string &host, int32_t port, const std::string &user = "",
                  const std::string &password = "") {
    ProxyServer proxy;
    proxy.Host = host;
    proxy.Port = port;
    proxy.User = user;
    proxy.Password = password;
    return proxy;
}

TEST(ProxyUrl, TheFormsTheVariablesTakeWithCredentialsDecoded) {
    struct Row {
        const char *text;
        ProxyServer expected;
    } rows[] = {
        {"http://proxy.corp.example:3128", Proxy("proxy.corp.example", 3128)},
        {"http://proxy.corp.example:3128/", Proxy("proxy.corp.example", 3128)},
        {"HTTP://10.0.0.1:8080", Proxy("10.0.0.1", 8080)},
        {"proxy:8080", Proxy("proxy", 8080)},
        {"proxy", Proxy("proxy", 1080)},
        {"  http://proxy:80  ", Proxy("proxy", 80)},
        {"http://user:pa%40ss@proxy:3128", Proxy("proxy", 3128, "user", "pa@ss")},
        {"http://us%3Aer:p%3Aw%2F%25@proxy:3128", Proxy("proxy", 3128, "us:er", "p:w/%")},
        {"http://a@b:p@ss@proxy:1", Proxy("proxy", 1, "a@b", "p@ss")},
        {"http://user@proxy:3128", Proxy("proxy", 3128, "user", "")},
        {"http://user:%zz@proxy:3128", Proxy("proxy", 3128, "user", "%zz")},
        {"http://[::1]:3128", Proxy("::1", 3128)},
        {"http://u:p@[2001:DB8::1]:8080/", Proxy("2001:DB8::1", 8080, "u", "p")},
        {"[::1]", Proxy("::1", 1080)},
        {"::1", Proxy("::1", 1080)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        auto got = platform::ParseProxyUrl(row.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, row.expected);
    }
    for (const char *bad :
         {"", "   ", "http://", "http://proxy:", "http://proxy:0", "http://proxy:65536",
          "http://proxy:80x", "http://pro xy:80", "http://user:pw@:80", "://proxy:80",
          "http://proxy:80:90", "http://[::1", "http://[::1]x:80", "http://[zz]:80",
          "http://[fe80::1%25eth0]:3128", "http://[127.0.0.1]:80", "http://::1:3128",
          "http://[::1]:"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::ParseProxyUrl(bad).has_value());
    }
    // A proxy of a scheme this program does not speak is read, so that it can be said.
    for (const auto &[text, scheme] : {std::pair{"socks5://user:pw@proxy:1080", "socks5"},
                                       {"https://proxy:443", "https"},
                                       {"SOCKS4A://proxy", "socks4a"},
                                       {"socks5h://proxy:1", "socks5h"}}) {
        SCOPED_TRACE(text);
        const auto got = platform::ParseProxyUrl(text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->Scheme, scheme);
        EXPECT_FALSE(got->Usable());
    }
    EXPECT_TRUE(platform::ParseProxyUrl("proxy:1")->Usable());
    EXPECT_EQ(Proxy("proxy", 3128, "user", "secret").Name(), "proxy:3128")
        << "the name never carries the credentials";
    EXPECT_EQ(Proxy("::1", 3128, "user", "secret").Name(), "[::1]:3128");
    EXPECT_EQ(Proxy("::1", 3128, "user", "secret").Url(), "http://[::1]:3128");
}

// The options' proxy server: a name or an address, an IPv6 one with or without brackets.
TEST(ProxyUrl, TheOptionsServerIsANameOrAnAddress) {
    for (const char *good : {"proxy.local", "10.0.0.1", "::1", "[::1]", "[2001:db8::1]"})
        EXPECT_EQ(platform::ProxyHostError(good), "") << good;
    const std::pair<const char *, const char *> bad[] = {
        {"fe80::1%eth0", "IPv6 zone ids such as fe80::1%eth0 are not supported"},
        {"[fe80::1%25eth0]", "IPv6 zone ids such as fe80::1%eth0 are not supported"},
        {"proxy:3128", "The proxy server proxy:3128 is not a host name or an IP address (its port "
                       "is given apart)"},
        {"[::1]:3128", "The host [::1]:3128 has text after the \"]\" of its IPv6 address"},
        {"[zz]", "[zz] is not an IPv6 address"},
    };
    for (const auto &[server, error] : bad)
        EXPECT_EQ(platform::ProxyHostError(server), error) << server;
}

TEST(NoProxy, NamesSuffixesAddressesAndTheStar) {
    struct Row {
        const char *list;
        const char *host;
        bool skips;
    } rows[] = {
        {"corp.example", "corp.example", true},
        {"corp.example", "files.corp.example", true},
        {".corp.example", "files.corp.example", true},
        {".corp.example", "corp.example", true},
        {"corp.example", "notcorp.example", false},
        {"corp.example", "corp.example.org", false},
        {"CORP.Example", "Files.corp.EXAMPLE", true},
        {"a.example, b.example ,c.example", "x.b.example", true},
        {"a.example b.example", "b.example", true},
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.12", false},
        {"corp.example:8080", "corp.example", true},
        {"*", "anything.example", true},
        {"", "corp.example", false},
        {",,", "corp.example", false},
        {".", "corp.example", false},
        // IPv6 addresses, with or without brackets and a port, compared as addresses.
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"::1", "[::1]", true},
        {"localhost, [2001:db8::1]:8080", "2001:DB8:0::1", true},
        {"2001:db8::1", "2001:db8::2", false},
        {"http://[0::1]:80/", "::1", true},
        {".example", "::1", false},
        {"0.0.1", "10.0.0.1", false},
        {"::ffff:10.0.0.1", "10.0.0.1", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(platform::NoProxyMatches(row.list, row.host), row.skips)
            << "\"" << row.list << "\" for " << row.host;
}

TEST(BypassList, LocalNamesWildcardsAndSchemes) {
    struct Row {
        const char *list;
        const char *host;
        bool bypasses;
    } rows[] = {
        {"<local>", "intranet", true},
        {"<local>", "intranet.corp.example", false},
        {"*.corp.example", "files.corp.example", true},
        {"*.corp.example", "corp.example", false},
        {"10.*", "10.1.2.3", true},
        {"10.*", "110.1.2.3", false},
        {"files.corp.example", "FILES.corp.example", true},
        {"other.example;*.corp.example;<local>", "a.corp.example", true},
        {"http://files.corp.example:8080", "files.corp.example", true},
        {"*ample", "example", true},
        {"", "example", false},
        {"<local>", "::1", false},
        {"[::1]", "::1", true},
        {"::1", "[0::1]", true},
        {"2001:db8::*", "2001:DB8:0::5", true},
        {"2001:db8::*", "2001:db9::5", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(platform::BypassListMatches(row.list, row.host), row.bypasses)
            << "\"" << row.list << "\" for " << row.host;
}

TEST(ProxyList, PerSchemeOrForAllInOrderDirectIncluded) {
    using List = std::vector<ProxyServer>;
    ProxyServer direct;
    direct.Direct = true;
    EXPECT_EQ(platform::ParseProxyList("proxy:3128", "http"), (List{Proxy("proxy", 3128)}));
    EXPECT_EQ(platform::ParseProxyList("proxy", "https"), (List{Proxy("proxy", 80)}));
    EXPECT_EQ(platform::ParseProxyList("http=a:80;https=b:443", "https"), (List{Proxy("b", 443)}));
    EXPECT_EQ(platform::ParseProxyList("http=a:80;https=b:443", "http"), (List{Proxy("a", 80)}));
    EXPECT_EQ(platform::ParseProxyList("ftp=a:21", "http"), List{});
    EXPECT_EQ(platform::ParseProxyList("a:1; b:2 DIRECT", "http"),
              (List{Proxy("a", 1), Proxy("b", 2), direct}));
    EXPECT_EQ(platform::ParseProxyList("http://a:1;b!d:2;c:99999;d:4", "http"),
              (List{Proxy("a", 1), Proxy("d", 4)}))
        << "entries that cannot be read are left out";
    EXPECT_EQ(platform::ParseProxyList("", "http"), List{});
    EXPECT_EQ(platform::ParseProxyList("http=[::1]:8080;https=[2001:db8::1]:443", "https"),
              (List{Proxy("2001:db8::1", 443)}));
    EXPECT_EQ(platform::ParseProxyList("[::1]:8080 [fe80::1%25eth0]:1 http://[::2]:3", "http"),
              (List{Proxy("::1", 8080), Proxy("::2", 3)}));
}

// The system's own clients take a "socks=" entry for every scheme without one of its own: it
// is returned, not usable, so that it is said rather than passed by.
TEST(ProxyList, ASocksEntryServesTheSchemesWithoutAnEntryAndCannotBeUsed) {
    ProxyServer socks = Proxy("s", 1080);
    socks.Scheme = "socks";
    using List = std::vector<ProxyServer>;
    EXPECT_EQ(platform::ParseProxyList("socks=s:1080", "http"), List{socks});
    EXPECT_EQ(platform::ParseProxyList("https=b:443;socks=s:1080", "http"), List{socks});
    EXPECT_EQ(platform::ParseProxyList("socks=s:1080;http=a:80", "http"), List{Proxy("a", 80)});
    EXPECT_FALSE(socks.Usable());
    ProxyServer tls = Proxy("t", 443);
    tls.Scheme = "https";
    EXPECT_EQ(platform::ParseProxyList("http=https://t:443", "http"), List{tls});
    EXPECT_EQ(platform::ParseProxyList("http=http://a:80", "http"), List{Proxy("a", 80)});
}

} // namespace
