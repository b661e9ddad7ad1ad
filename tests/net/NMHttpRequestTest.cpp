#include "net/NMHttp.h"

#include "HttpFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace httptest;
using net::ESockError;
using net::TNMHTTP;

namespace {

struct UrlRow {
    const char *url;
    const char *host; // nullptr: kept
    int port;         // 0: kept
    const char *path;
    const char *urlAfter; // nullptr: unchanged
    int tls;              // 1: TLS, 0: plain, -1: kept
};

const UrlRow kRows[] = {
    {"http://server/dir/file.exe", "server", 80, "/dir/file.exe", nullptr, 0},
    {"http://server", "server", 80, "/", "http://server/", 0},
    {"http://server/", "server", 80, "/", nullptr, 0},
    {"http://server:8080/a?b=1", "server", 8080, "/a?b=1", nullptr, 0},
    {"https://server/x", "server", 443, "/x", nullptr, 1},
    {"HTTPS://server:8443/x", "server", 8443, "/x", nullptr, 1},
    {"https://server", "server", 443, "/", "https://server/", 1},
    {"ftp://server/x", "server", 21, "/x", nullptr, 0},
    {"gopher://server/x", "server", 70, "/x", nullptr, 0},
    {"http://user:pw@server:81/x", "server", 81, "/x", nullptr, 0}, // neither sent nor kept
    {"http://server/a b/\xc3\xa9?q=a b", "server", 80, "/a%20b/%C3%A9?q=a%20b", nullptr, 0},
    {"server:81", "server", 81, "/", "server:81/", -1}, // no scheme: the scheme is kept
    {"server/x", "server", 0, "/x", nullptr, -1},
    {"/other/file", nullptr, 0, "/other/file", nullptr, -1},
    // The socket looks up an IPv6 literal without its brackets; an empty port is the scheme's.
    {"http://[::1]:8080/x", "::1", 8080, "/x", nullptr, 0},
    {"https://[2001:DB8::1]/x", "2001:DB8::1", 443, "/x", nullptr, 1},
    {"http://server:/x", "server", 80, "/x", nullptr, 0},
    {"https://[::1]:", "::1", 443, "/", "https://[::1]:/", 1},
};

void CheckRow(TNMHTTP &h, const UrlRow &row, const std::string &hostBefore, int portBefore,
              bool tlsBefore) {
    SCOPED_TRACE(row.url);
    h.CurrentURL = row.url;
    h.ParseURL();
    EXPECT_EQ(h.Host, row.host ? row.host : hostBefore);
    EXPECT_EQ(h.Port, row.port ? row.port : portBefore);
    EXPECT_EQ(h.RequestPath, row.path);
    EXPECT_EQ(h.CurrentURL, row.urlAfter ? row.urlAfter : row.url);
    EXPECT_EQ(h.UseTls, row.tls == -1 ? tlsBefore : row.tls == 1);
}

} // namespace

TEST(NMHttpParseURL, EveryRowOnAFreshComponent) {
    for (const auto &row : kRows) {
        TNMHTTP h;
        CheckRow(h, row, "", 80, false);
    }
}

TEST(NMHttpParseURL, EveryRowAfterARequestToAnotherHostAndPort) {
    for (const char *before : {"http://other:8081/before", "https://other:8081/before"}) {
        SCOPED_TRACE(before);
        for (const auto &row : kRows) {
            TNMHTTP h;
            h.CurrentURL = before;
            h.ParseURL();
            CheckRow(h, row, "other", 8081, h.UseTls);
        }
    }
}

TEST(NMHttpParseURL, BadURLsFailBeforeAnythingIsSent) {
    ScriptedServer server;
    TNMHTTP h;
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get(""); }), "Empty URL");
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get("http://127.0.0.1:abc/x"); }),
              "'abc' is not a valid integer value");
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get("http://127.0.0.1:70000/x"); }),
              "Invalid port 70000");
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get("http://127.0.0.1:0/x"); }), "Invalid port 0");
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get("http://127.0.0.1:-5/x"); }), "Invalid port -5");
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get("http://127.0.0.1:80:90/x"); }),
              "'80:90' is not a valid integer value");
    // IPv6 literals that name no server, refused before any lookup.
    const std::pair<const char *, const char *> hosts[] = {
        {"http://[fe80::1%25eth0]:81/x", "IPv6 zone ids such as fe80::1%eth0 are not supported"},
        {"http://[::1/x", "The IPv6 address [::1 lacks its closing \"]\""},
        {"http://[zz]/x", "[zz] is not an IPv6 address"},
        {"http://[127.0.0.1]/x", "[127.0.0.1] is not an IPv6 address"},
        {"http://[::1]x/x", "The host [::1]x has text after the \"]\" of its IPv6 address"},
    };
    for (const auto &[url, error] : hosts)
        EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get(url); }), error);
    // 65536 + the server's port would reach the server if only 16 bits were used.
    std::string wrapped = std::to_string(65536 + server.Port());
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get("http://127.0.0.1:" + wrapped + "/x"); }),
              "Invalid port " + wrapped);
    EXPECT_EQ(server.Accepted(), 0u);
}

TEST(NMHttpRequest, DirectGetSendsTheLinesInTheirOrder) {
    ScriptedServer server;
    server.Expect(Answer(Response("HTTP/1.0 200 OK", "", "")));
    TNMHTTP h;
    h.HeaderInfo.LocalMailAddress = "Agent/1.0";
    h.HeaderInfo.LocalProgram = "/opt/prog/download";
    h.Get(LocalUrl(server, "/dir/file.exe"));
    EXPECT_EQ(server.Received(0),
              Request("GET", "/dir/file.exe", HostOf(server),
                      "User-Agent: Agent/1.0\r\nFrom: /opt/prog/download\r\n"));
    EXPECT_EQ(h.Command, net::cmdGet);
}

TEST(NMHttpRequest, ThroughAProxyTheRequestLineCarriesTheWholeURL) {
    AnyNameIsLoopback names;
    ScriptedServer proxy;
    proxy.SetDefault(Answer(Response("HTTP/1.0 200 OK", "", "")));
    TNMHTTP h;
    h.Proxy = "127.0.0.1";
    h.ProxyPort = proxy.Port();
    h.Head("http://server:8080/dir/file.exe");
    const std::string proxyLines = "Proxy-Connection: Keep-Alive\r\nHost: server:8080\r\n";
    EXPECT_EQ(proxy.Received(0), "HEAD http://server:8080/dir/file.exe HTTP/1.0\r\n" +
                                     proxyLines + kAccept + kContentType + "\r\n");
    // A relative URL goes to the proxy completed with the host and port it belongs to.
    h.Get("/other/file");
    EXPECT_EQ(proxy.Received(1), "GET http://server:8080/other/file HTTP/1.0\r\n" + proxyLines +
                                     kAccept + kContentType + "\r\n");
    // An IPv6 literal keeps its brackets in the URL and in the Host line.
    h.Get("http://[::1]:8080/v6");
    EXPECT_EQ(proxy.Received(2), "GET http://[::1]:8080/v6 HTTP/1.0\r\nProxy-Connection: "
                                 "Keep-Alive\r\nHost: [::1]:8080\r\n" +
                                     kAccept + kContentType + "\r\n");
}

// The Host line names the port unless it is the scheme's own, so that a server that builds
// absolute URLs from it (a redirect to a path) names the port it was reached on.
TEST(NMHttpRequest, TheHostLineNamesAPortThatIsNotTheSchemesOwn) {
    AnyNameIsLoopback names;
    ScriptedServer proxy;
    proxy.SetDefault(Answer(Response("HTTP/1.0 200 OK", "", "")));
    TNMHTTP h;
    h.Proxy = "127.0.0.1";
    h.ProxyPort = proxy.Port();
    const std::pair<const char *, const char *> rows[] = {
        {"http://server/x", "server"},          {"http://server:80/x", "server"},
        {"http://server:8080/x", "server:8080"}, {"ftp://server/x", "server"},
        {"ftp://server:80/x", "server:80"},     {"gopher://server:70/x", "server"},
        {"http://[::1]:8080/x", "[::1]:8080"},  {"http://[2001:db8::1]:80/x", "[2001:db8::1]"},
        {"http://server:/x", "server"},
    };
    size_t i = 0;
    for (const auto &[url, host] : rows) {
        h.Get(url);
        const std::string request = proxy.Received(i++);
        EXPECT_NE(request.find(std::string("\r\nHost: ") + host + "\r\n"), std::string::npos)
            << url << "\n" << request;
        EXPECT_EQ(request.find("Host:"), request.rfind("Host:")) << "one Host line";
    }
}

TEST(NMHttpRequest, OptionalHeadersInTheirOrder) {
    ScriptedServer server;
    server.SetDefault(Answer(Response("HTTP/1.0 200 OK", "", "")));
    TNMHTTP h;
    h.HeaderInfo.Cookie = "a=1";
    h.HeaderInfo.Referer = "http://ref/";
    h.HeaderInfo.UserId = "Aladdin";
    h.HeaderInfo.Password = "open sesame";
    h.Get(LocalUrl(server, "/"));
    EXPECT_EQ(server.Received(0),
              Request("GET", "/", HostOf(server),
                      "Cookie: a=1\r\nReferer: http://ref/\r\n"
                      "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"));
    h.HeaderInfo = {};
    h.HeaderInfo.UserId = "only-user";
    h.Get(LocalUrl(server, "/"));
    EXPECT_EQ(server.Received(1), Request("GET", "/", HostOf(server)))
        << "no Authorization line without both parts";
}

TEST(NMHttpRequest, DataCommandsCarryTheirLinesAndData) {
    ScriptedServer server;
    TNMHTTP h;
    server.Expect({Action::ReadRequest(), Action::ReadBytes(5),
                   Action::Send("HTTP/1.0 200 OK\r\n\r\n"), Action::Close()});
    h.Post(LocalUrl(server, "/form"), "a+b%41%2F");
    EXPECT_EQ(server.Received(0),
              Request("POST", "/form", HostOf(server), "", "Content-Length: 5\r\n") + "a bA/");

    server.Expect(Answer(Response("HTTP/1.0 200 OK", "", "")));
    h.Copy(LocalUrl(server, "/src"), "/dst");
    EXPECT_EQ(server.Received(1),
              Request("COPY", "/src", HostOf(server), "", "URI-header: /dst\r\n"));

    server.Expect(Answer(Response("HTTP/1.0 200 OK", "", "")));
    h.Unlink(LocalUrl(server, "/doc"), "<a>");
    EXPECT_EQ(server.Received(2), Request("UNLINK", "/doc", HostOf(server), "", "Link: <a>\r\n"))
        << "no Content-Length for a request that sends no data";
    EXPECT_EQ(h.Command, net::cmdGet);
}

TEST(NMHttpRequest, FileModesSendTheDataFileAndStoreTheHeaderBlock) {
    std::string dataFile = ::testing::TempDir() + "nmhttp_put.bin";
    std::string headerFile = ::testing::TempDir() + "nmhttp_head.txt";
    std::string data(40000, 'd');
    std::ofstream(dataFile, std::ios::binary) << data;
    ScriptedServer server;
    server.Expect({Action::ReadRequest(), Action::ReadBytes(data.size()),
                   Action::Send("HTTP/1.0 201 Created\r\nX: y\r\n\r\nok"), Action::Close()});
    TNMHTTP h;
    h.OutputFileMode = true;
    h.Header = headerFile;
    h.Put(LocalUrl(server, "/up"), dataFile);
    EXPECT_EQ(server.Received(0),
              Request("PUT", "/up", HostOf(server), "", "Content-Length: 40000\r\n") + data);
    std::ifstream in(headerFile, std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(stored, "HTTP/1.0 201 Created\r\nX: y\r\n\r\n");
    EXPECT_EQ(h.Body, "ok");
    EXPECT_EQ(ErrorOf<net::EFileStreamError>([&] { h.Put(LocalUrl(server, "/up"), "/no/such"); })
                  .substr(0, 16),
              "Cannot open file");
    EXPECT_EQ(server.Accepted(), 1u) << "a missing data file fails before connecting";
    std::remove(dataFile.c_str());
    std::remove(headerFile.c_str());
}

TEST(NMHttpRequest, AboutToSendMayInsertALineThatIsSentInPlace) {
    ScriptedServer server;
    server.Expect(Answer(Response("HTTP/1.0 302 Found", "Location: /second\r\n", "")));
    server.Expect(Answer(Response("HTTP/1.0 200 OK", "", "")));
    TNMHTTP h;
    int calls = 0;
    h.OnAboutToSend = [&](platform::TObject *) {
        ++calls;
        std::string text = h.SendHeader.Text();
        text.insert(text.size() - 2, "Range: bytes=0-99\r\n");
        h.SendHeader.SetText(text);
    };
    h.Get(LocalUrl(server, "/first"));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(server.Received(0),
              Request("GET", "/first", HostOf(server), "", "Range: bytes=0-99\r\n"));
    EXPECT_EQ(server.Received(1).substr(0, 24), "GET /second HTTP/1.0\r\nHo");
    EXPECT_NE(server.Received(1).find("Range: bytes=0-99\r\n\r\n"), std::string::npos);
}

// The range and its validator are the last header lines of every request of the cycle (a
// redirect's too); a validator goes only with a range.
TEST(NMHttpRequest, TheRangeAndItsValidatorAreTheLastLines) {
    struct Row {
        net::ByteRange range;
        const char *ifRange;
        const char *tail;
    } rows[] = {
        {{0, 99}, "", "Range: bytes=0-99\r\n"},
        {{5000000000LL, -1}, "", "Range: bytes=5000000000-\r\n"},
        {{0, 0}, "\"v1\"", "Range: bytes=0-0\r\nIf-Range: \"v1\"\r\n"},
        {{-1, 99}, "\"v1\"", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tail);
        ScriptedServer server;
        server.Expect(Answer(Response("HTTP/1.0 302 Found", "Location: /second\r\n", "")));
        server.Expect(Answer(Response("HTTP/1.0 200 OK", "", "")));
        TNMHTTP h;
        h.Range = row.range;
        h.IfRange = row.ifRange;
        h.Get(LocalUrl(server, "/first"));
        EXPECT_EQ(server.Received(0), Request("GET", "/first", HostOf(server), "", row.tail));
        EXPECT_EQ(server.Received(1), Request("GET", "/second", HostOf(server), "", row.tail));
    }
}

// A validator that would end its line and begin one of its own is never sent.
TEST(NMHttpRequest, AValidatorWithAControlCharacterIsRefusedBeforeAnythingIsSent) {
    ScriptedServer server;
    TNMHTTP h;
    h.Range = {0, 9};
    h.IfRange = "\"v1\"\r\nX-Injected: 1";
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get(LocalUrl(server, "/")); }),
              "Request refused: its If-Range validator contains a control character (CR)");
    EXPECT_EQ(server.Accepted(), 0u);
}

TEST(NMHttpRequest, LongPathsAreSentWholeAndOverlongRequestLinesRefused) {
    ScriptedServer server;
    server.SetDefault(Answer(Response("HTTP/1.0 200 OK", "", "")));
    TNMHTTP h;
    std::string path = "/signed?" + std::string(3000, 'q');
    h.Get(LocalUrl(server, path));
    EXPECT_EQ(server.Received(0), Request("GET", path, HostOf(server)));
    // "GET " + path + " HTTP/1.0" of exactly the limit, and one more.
    path = "/" + std::string(TNMHTTP::kMaxRequestLine - 14, 'x');
    h.Get(LocalUrl(server, path));
    EXPECT_EQ(server.Received(1), Request("GET", path, HostOf(server)));
    EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get(LocalUrl(server, path + "x")); }),
              "Request line too long (8193 characters)");
    EXPECT_EQ(server.Accepted(), 2u);
}

// What LongestRequestLine tells is the line a size request through a proxy sends: the whole
// URL, encoded, without its user information and fragment.
TEST(NMHttpRequest, TheLongestRequestLineIsAHeadThroughAProxy) {
    ScriptedServer proxy;
    proxy.Expect(Answer(Response("HTTP/1.0 200 OK", "Content-Length: 0\r\n", "")));
    TNMHTTP h;
    h.Proxy = "127.0.0.1";
    h.ProxyPort = proxy.Port();
    const std::string url = "http://user:secret@origin.example:8080/a b/f.exe?sig=c d#frag";
    h.Head(url);
    const std::string sent = proxy.Received(0);
    const std::string line = sent.substr(0, sent.find("\r\n"));
    EXPECT_EQ(line, "HEAD http://origin.example:8080/a%20b/f.exe?sig=c%20d HTTP/1.0");
    EXPECT_EQ(TNMHTTP::LongestRequestLine(url), line.size());
    EXPECT_EQ(sent.find("secret"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Authorization"), std::string::npos) << sent;
    EXPECT_EQ(TNMHTTP::LongestRequestLine("http://h"),
              std::string("HEAD http://h/ HTTP/1.0").size());
}

// A CR or LF in a URL would end the request line and add lines of its own: nothing is sent.
TEST(NMHttpRequest, AUrlWithAControlCharacterIsRefusedBeforeAnythingIsSent) {
    ScriptedServer server;
    TNMHTTP h;
    const std::pair<std::string, const char *> rows[] = {
        {LocalUrl(server, "/f.exe\r\nX-Injected: 1"), "CR"},
        {LocalUrl(server, "/f.exe?a=\nb"), "LF"},
        {LocalUrl(server, "/f\x01.exe"), "0x01"},
        {"http://127.0.0.1\r\n:" + std::to_string(server.Port()) + "/f.exe", "CR"},
    };
    for (const auto &[url, name] : rows)
        EXPECT_EQ(ErrorOf<ESockError>([&] { h.Get(url); }),
                  std::string("URL refused: it contains a control character (") + name + ")");
    EXPECT_EQ(server.Accepted(), 0u);
}
