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
