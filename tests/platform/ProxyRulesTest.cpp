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
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        auto got = platform::ParseProxyUrl(row.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, row.expected);
    }
    for (const char *bad :
         {"", "   ", "http://", "http://proxy:", "http://proxy:0", "http://proxy:65536",
          "http://proxy:80x", "http://pro xy:80", "http://user:pw@:80", "://proxy:80"}) {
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
