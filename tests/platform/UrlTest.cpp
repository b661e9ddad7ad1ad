#include "platform/Url.h"

#include <gtest/gtest.h>

namespace {

// RFC 3986 section 5.4: the normal and abnormal examples, resolved against its base.
TEST(ResolveReference, TheExamplesOfTheStandard) {
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char *, const char *> rows[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"http:g", "http:g"},
    };
    for (const auto &[reference, target] : rows)
        EXPECT_EQ(platform::ResolveReference(base, reference), target) << reference;
}

// What servers send as Location in practice.
TEST(ResolveReference, LocationsServersSend) {
    const std::string base = "https://files.example:8443/r/f.bin?sig=a:b";
    const std::pair<const char *, const char *> rows[] = {
        {"/dl/f.bin?t=12:00", "https://files.example:8443/dl/f.bin?t=12:00"},
        {"dl/f.bin", "https://files.example:8443/r/dl/f.bin"},
        {"//cdn.example:8080/p", "https://cdn.example:8080/p"},
        {"http://other/x", "http://other/x"},
        {"HTTPS://Other:443/x", "https://Other:443/x"},
        {"  /padded  ", "https://files.example:8443/padded"},
        {"?v=2", "https://files.example:8443/r/f.bin?v=2"},
    };
    for (const auto &[reference, target] : rows)
        EXPECT_EQ(platform::ResolveReference(base, reference), target) << reference;
    EXPECT_EQ(platform::ResolveReference("http://h", "f"), "http://h/f") << "a base without a path";
}

// RFC 3986 section 5.4's base with an IPv6 literal and a port: the authority is carried whole.
TEST(ResolveReference, AnIpv6AuthorityIsKeptWhole) {
    const std::string base = "http://[2001:db8::1]:8080/a/b";
    const std::pair<const char *, const char *> rows[] = {
        {"c", "http://[2001:db8::1]:8080/a/c"},
        {"/x?y=[1]", "http://[2001:db8::1]:8080/x?y=[1]"},
        {"//[::1]/p", "http://[::1]/p"},
        {"https://[::1]:8443", "https://[::1]:8443"},
    };
    for (const auto &[reference, target] : rows)
        EXPECT_EQ(platform::ResolveReference(base, reference), target) << reference;
}

TEST(SplitUrl, TheFormsAClientIsGiven) {
    struct Row {
        const char *url, *scheme, *host, *port, *path;
        bool hasPort;
    } rows[] = {
        {"http://server/dir/file.exe", "http", "server", "", "/dir/file.exe", false},
        {"HTTPS://server:8443/x?a=b:c#frag", "https", "server", "8443", "/x?a=b:c", true},
        {"http://user:pw@server:81/x", "http", "server", "81", "/x", true},
        {"http://server?q=1", "http", "server", "", "?q=1", false},
        {"//server:81/p", "", "server", "81", "/p", true},
        {"/other/file?t=12:00", "", "", "", "/other/file?t=12:00", false},
        {"server:81", "", "server", "81", "", true},
        {"server/x", "", "server", "", "/x", false},
        {"http://127.0.0.1:/x", "http", "127.0.0.1", "", "/x", true},
        {"http://a@b:p@ss@server/x", "http", "server", "", "/x", false},
        {"http://user@server:81", "http", "server", "81", "", true},
        {"http://[2001:db8::1]:8080/f", "http", "[2001:db8::1]", "8080", "/f", true},
        {"http://[::1]/f", "http", "[::1]", "", "/f", false},
        {"http://u:p@[::1]:/f?a=[1]", "http", "[::1]", "", "/f?a=[1]", true},
        {"//[::1]:81", "", "[::1]", "81", "", true},
        {"[::1]:81/x", "", "[::1]", "81", "/x", true},
        {"http://[fe80::1%25eth0]:80/", "http", "[fe80::1%25eth0]", "80", "/", true},
        {"http://[::1/x", "http", "[::1", "", "/x", false},
        {"http://[::1]x:80/", "http", "[::1]x", "80", "/", true},
        {"http://h:80:90/", "http", "h", "80:90", "/", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.url);
        const platform::UrlParts parts = platform::SplitUrl(r.url);
        EXPECT_EQ(parts.scheme, r.scheme);
        EXPECT_EQ(parts.host, r.host);
        EXPECT_EQ(parts.hasPort, r.hasPort);
        EXPECT_EQ(parts.port, r.port);
        EXPECT_EQ(parts.pathAndQuery, r.path);
    }
}

// What ComposeUrl writes, and that it splits into the same parts again.
TEST(ComposeUrl, WritesThePartsBackWithoutTheUserInformation) {
    const std::pair<const char *, const char *> rows[] = {
        {"HTTP://user:pw@Server:81/x?q#f", "http://Server:81/x?q"},
        {"http://[::1]:/f", "http://[::1]:/f"},
        {"http://[2001:db8::1]", "http://[2001:db8::1]"},
        {"server:81", "//server:81"},
        {"/p?q", "/p?q"},
        {"http://[::1", "http://[::1"},
        {"", "//"},
    };
    for (const auto &[url, composed] : rows) {
        SCOPED_TRACE(url);
        const platform::UrlParts parts = platform::SplitUrl(url);
        EXPECT_EQ(platform::ComposeUrl(parts), composed);
        const platform::UrlParts again = platform::SplitUrl(composed);
        EXPECT_EQ(again.scheme, parts.scheme);
        EXPECT_EQ(again.host, parts.host);
        EXPECT_EQ(again.hasPort, parts.hasPort);
        EXPECT_EQ(again.port, parts.port);
        EXPECT_EQ(again.pathAndQuery, parts.pathAndQuery);
    }
    struct Location {
        const char *scheme, *host, *directory, *url;
    } locations[] = {
        {"http", "[::1]:8080", "d", "http://[::1]:8080/d/f.bin"},
        {"https", "server", "d/e/", "https://server/d/e/f.bin"},
        {"http", "[2001:db8::1]", "", "http://[2001:db8::1]/f.bin"},
    };
    for (const Location &l : locations)
        EXPECT_EQ(platform::LocationUrl(l.scheme, l.host, l.directory, "f.bin"), l.url);
}

// A host names a server unless its brackets hold no IPv6 address (or one with a zone id).
TEST(HostError, Ipv6LiteralsZoneIdsAndMalformedBrackets) {
    const std::pair<const char *, const char *> rows[] = {
        {"server", ""},
        {"192.0.2.1", ""},
        {"[::1]", ""},
        {"[2001:DB8::1]", ""},
        {"[::ffff:192.0.2.1]", ""},
        {"", ""},
        {"[fe80::1%25eth0]", "IPv6 zone ids such as fe80::1%eth0 are not supported"},
        {"[fe80::1%eth0]", "IPv6 zone ids such as fe80::1%eth0 are not supported"},
        {"[::1", "The IPv6 address [::1 lacks its closing \"]\""},
        {"[zz]", "[zz] is not an IPv6 address"},
        {"[]", "[] is not an IPv6 address"},
        {"[192.0.2.1]", "[192.0.2.1] is not an IPv6 address"},
        {"[v1.x]", "[v1.x] is not an IPv6 address"},
        {"[::1]x", "The host [::1]x has text after the \"]\" of its IPv6 address"},
        {"a]b", "The host a]b is not a name: \"[\" and \"]\" enclose an IPv6 address"},
    };
    for (const auto &[host, error] : rows)
        EXPECT_EQ(platform::HostError(host), error) << host;
}

// The socket's form of a host, the URL's, and a host with its port.
TEST(SocketHost, BracketsOffForTheSocketOnForUrlsAndTexts) {
    struct Row {
        const char *host, *socket, *url, *withPort;
    } rows[] = {
        {"[::1]", "::1", "[::1]", "[::1]:3128"},
        {"::1", "::1", "[::1]", "[::1]:3128"},
        {"server", "server", "server", "server:3128"},
        {"192.0.2.1", "192.0.2.1", "192.0.2.1", "192.0.2.1:3128"},
        {"fe80::1%eth0", "fe80::1%eth0", "fe80::1%eth0", "fe80::1%eth0:3128"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.host);
        EXPECT_EQ(platform::SocketHost(r.host), r.socket);
        EXPECT_EQ(platform::UrlHost(r.host), r.url);
        EXPECT_EQ(platform::HostAndPort(r.host, 3128), r.withPort);
        EXPECT_EQ(platform::HostAndPort(r.host, 0), r.url);
    }
    const platform::HostPort split = platform::SplitHostPort("[2001:db8::1]:8080");
    EXPECT_EQ(split.host, "[2001:db8::1]");
    EXPECT_TRUE(split.hasPort);
    EXPECT_EQ(split.port, "8080");
}

// The user information is never shown: the password as "***", a user alone (maybe a token) as
// "***"; an "@" after the authority is no user information.
TEST(ShownUrl, TheUserInformationIsHidden) {
    const std::pair<const char *, const char *> rows[] = {
        {"http://user:secret@host/f", "http://user:***@host/f"},
        {"https://user:p:w@host:81/f?q=1", "https://user:***@host:81/f?q=1"},
        {"http://a@b:p@ss@host/f", "http://a@b:***@host/f"},
        {"http://token@host", "http://***@host"},
        {"http://:secret@host/", "http://:***@host/"},
        {"//user:secret@host/f", "//user:***@host/f"},
        {"http://host/f?mail=a@b", "http://host/f?mail=a@b"},
        {"http://host/a@b:c", "http://host/a@b:c"},
        {"http://host#x@y", "http://host#x@y"},
        {"/path@x", "/path@x"},
        {"", ""},
    };
    for (const auto &[url, shown] : rows)
        EXPECT_EQ(platform::ShownUrl(url), shown) << url;
    EXPECT_EQ(platform::WithoutUserInfo("user:p@ss@host:81"), "host:81");
    EXPECT_EQ(platform::WithoutUserInfo("host:81"), "host:81");
    EXPECT_EQ(platform::WithoutUserInfo("good.example?@evil.example"), "good.example?@evil.example");
    EXPECT_EQ(platform::WithoutUserInfo("u@good.example#@evil.example"), "good.example#@evil.example");
}

TEST(RequestTarget, WhatAPathMayNotCarryIsPercentEncoded) {
    const std::pair<std::string, std::string> rows[] = {
        {"/dir/My File.exe", "/dir/My%20File.exe"},
        {"/a\"b<c>d\\e^f`g{h|i}", "/a%22b%3Cc%3Ed%5Ce%5Ef%60g%7Bh%7Ci%7D"},
        {"/caf\xc3\xa9.exe", "/caf%C3%A9.exe"},
        {std::string("/a\0b\x7f", 5), "/a%00b%7F"},
        {"/a%20b/100%.bin?x=%zz", "/a%20b/100%.bin?x=%zz"}, // "%" is never encoded twice
        {"/-._~:@!$&'()*+,;=?q=[1]/", "/-._~:@!$&'()*+,;=?q=[1]/"},
        {"", ""},
    };
    for (const auto &[path, target] : rows)
        EXPECT_EQ(platform::RequestTarget(path), target) << path;
}

TEST(ControlCharacterIn, NamesTheFirstOne) {
    const std::pair<std::string, std::string> rows[] = {
        {"http://host/a\rb", "CR"}, {"http://host/a\nb", "LF"},        {"a\tb", "TAB"},
        {"a\x7f", "DEL"},           {std::string("a\0", 2), "0x00"},   {"a\x1b[2J", "0x1B"},
        {"x\ny\r", "LF"},           {"http://host/caf\xc3\xa9 x", ""}, {"", ""},
    };
    for (const auto &[text, name] : rows)
        EXPECT_EQ(platform::ControlCharacterIn(text), name);
}

} // namespace
