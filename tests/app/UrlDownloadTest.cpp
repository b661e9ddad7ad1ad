// The real program with the URLs users and servers give it: long signed URLs taken whole or
// refused, a password in the URL never shown nor sent, control characters refused on the
// command line and in a Location, redirects to other schemes refused, no_proxy applied to a
// redirect's host, and proxies of a kind the program cannot use said instead of passed by.
#include "RealProgram.h"
#include "tests/support/RangeServer.h"

#include <gtest/gtest.h>

namespace {

using namespace realprogram;
using testsupport::RangeFault;
using testsupport::RangeServer;
using testsupport::SeenRequest;

constexpr int64_t kFileSize = 256 * 1024;

std::string UrlOf(uint16_t port, const std::string &rest = "") {
    return "http://127.0.0.1:" + std::to_string(port) + "/dir/setup.sh" + rest;
}

bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

std::string FirstLine(const SeenRequest &request) {
    return request.request.substr(0, request.request.find("\r\n"));
}

// A redirect answer for every request (or for the first one only).
RangeServer::FaultPlan RedirectTo(const std::string &location, bool firstOnly = false) {
    return [location, firstOnly](size_t connection, const SeenRequest &) {
        if (firstOnly && connection > 0)
            return RangeFault{};
        return RangeFault(RangeFault::Kind::Redirect, 0, 302, std::chrono::milliseconds(0),
                          location);
    };
}

// Runs a download that must complete: exit 0 and the file exact. Its output.
std::string ExpectComplete(DownloadSetup &setup, const std::string &url,
                           const std::vector<std::string> &environment = {},
                           std::vector<std::string> parameters = {}) {
    parameters.push_back("CompletionLaunchApplication:0");
    auto [status, output] = setup.Run(url, 120s, parameters, environment);
    ExpectExitCode(status, 0, output);
    EXPECT_EQ(FirstDifference(setup.source, setup.downloaded), -1) << "first differing byte";
    setup.ExpectNoPieceFileLeft();
    return output;
}

// Runs a download that must end before completing: exit 2, no file. Its output.
std::string ExpectStopped(DownloadSetup &setup, const std::string &url,
                          const std::vector<std::string> &environment = {}) {
    auto [status, output] = setup.Run(url, 60s, {"CompletionLaunchApplication:0"}, environment);
    ExpectExitCode(status, 2, output);
    EXPECT_FALSE(fs::exists(setup.downloaded));
    setup.ExpectNoPieceFileLeft();
    return output;
}

} // namespace

TEST(UrlDownload, A1149CharacterUrlReachesTheServerWhole) {
    DownloadSetup setup(kFileSize);
    RangeServer origin(ReadFile(setup.source));
    const std::string head = UrlOf(origin.Port(), "?sig=");
    const std::string url = head + std::string(1149 - head.size(), 's');
    ASSERT_EQ(url.size(), 1149u);
    ExpectComplete(setup, url);
    const std::string target = url.substr(url.find("/dir/"));
    const auto requests = origin.Requests();
    ASSERT_FALSE(requests.empty());
    for (const SeenRequest &request : requests)
        EXPECT_EQ(FirstLine(request), request.method + " " + target + " HTTP/1.0");
}

// 128 KiB with the argument's final NUL: the longest argument Linux passes to a program.
TEST(UrlDownload, A128KibUrlIsRefusedBeforeAnyRequest) {
    DownloadSetup setup(kFileSize);
    RangeServer origin(ReadFile(setup.source));
    const std::string head = UrlOf(origin.Port(), "?sig=");
    const std::string output =
        ExpectStopped(setup, head + std::string(128 * 1024 - 1 - head.size(), 's'));
    EXPECT_TRUE(Has(output, "URL is too long: its request line would have 131")) << output;
    EXPECT_TRUE(Has(output, "at most 8192 can be sent")) << output;
    EXPECT_TRUE(origin.Requests().empty());
}

// The user name and password of the URL appear in no output and in no request (a redirect's
// too), and no_proxy matches the host, not them.
TEST(UrlDownload, NoPasswordInAnyOutput) {
    DownloadSetup setup(kFileSize);
    RangeServer origin(ReadFile(setup.source));
    origin.SetFaults(RedirectTo(
        "http://other:Redirect-Pw@127.0.0.1:" + std::to_string(origin.Port()) + "/dir/setup.sh",
        true));
    const std::string url =
        "http://dl-user:S3cret-Pw@127.0.0.1:" + std::to_string(origin.Port()) + "/dir/setup.sh";
    const std::string output =
        ExpectComplete(setup, url, {"http_proxy=http://127.0.0.1:1", "no_proxy=127.0.0.1"},
                       {"MaximumDetailToDisplay:3"});
    for (const char *secret : {"S3cret-Pw", "Redirect-Pw"}) {
        EXPECT_FALSE(Has(output, secret)) << output;
        for (const SeenRequest &request : origin.Requests())
            EXPECT_FALSE(Has(request.request, secret)) << request.request;
    }
    EXPECT_TRUE(Has(output, "The user name and password of the URL are not sent.")) << output;
    EXPECT_TRUE(Has(output, "Download setup.sh from 127.0.0.1:")) << output;
    for (const SeenRequest &request : origin.Requests())
        EXPECT_FALSE(Has(request.request, "Authorization")) << request.request;
}

// A CR or LF in the command line's URL would add header lines to the request: refused.
TEST(UrlDownload, ACrOrLfInTheCommandLinesUrlIsRefused) {
    DownloadSetup setup(kFileSize);
    RangeServer origin(ReadFile(setup.source));
    for (const auto &[rest, name] :
         {std::pair{"\r\nX-Injected: 1", "CR"}, std::pair{"\nX-Injected: 1", "LF"}}) {
        const std::string output = ExpectStopped(setup, UrlOf(origin.Port(), rest));
        EXPECT_TRUE(Has(output, std::string("URL contains a control character (") + name + ")"))
            << output;
    }
    EXPECT_TRUE(origin.Requests().empty());
}

// A bare CR in a Location is never copied into the next request: the redirect fails.
TEST(UrlDownload, ACrInALocationIsNotFollowed) {
    DownloadSetup setup(kFileSize);
    RangeServer origin(ReadFile(setup.source));
    origin.SetFaults(RedirectTo("/dir/other.sh\rX-Injected: 1"));
    const std::string output = ExpectStopped(setup, UrlOf(origin.Port()));
    EXPECT_TRUE(Has(output, "Redirect refused: its target contains a control character (CR)"))
        << output;
    ASSERT_EQ(origin.Requests().size(), 1u);
}

TEST(UrlDownload, AnFtpRedirectFailsNamingTheScheme) {
    DownloadSetup setup(kFileSize);
    RangeServer origin(ReadFile(setup.source));
    origin.SetFaults(RedirectTo("ftp://127.0.0.1:" + std::to_string(origin.Port()) + "/setup.sh"));
    const std::string output = ExpectStopped(setup, UrlOf(origin.Port()));
    EXPECT_TRUE(Has(output, "Redirect to a URL of the ftp scheme refused: only http and https "
                            "are followed"))
        << output;
    EXPECT_EQ(origin.Requests().size(), 1u) << "the ftp URL was not asked for as HTTP";
}

// The proxy redirects every request to a host on no_proxy: that host is asked directly, and the
// proxy sees only the first URL.
TEST(UrlDownload, NoProxyAppliesToARedirectsHost) {
    DownloadSetup setup(kFileSize);
    RangeServer target(ReadFile(setup.source));
    RangeServer proxy("");
    proxy.SetFaults(
        RedirectTo("http://localhost:" + std::to_string(target.Port()) + "/dir/setup.sh"));
    ExpectComplete(setup, UrlOf(1),
                   {"http_proxy=http://127.0.0.1:" + std::to_string(proxy.Port()),
                    "no_proxy=localhost,127.0.0.2,127.0.0.3,127.0.0.4"});
    for (const SeenRequest &request : proxy.Requests())
        EXPECT_EQ(FirstLine(request), request.method + " " + UrlOf(1) + " HTTP/1.0");
    const auto direct = target.Requests();
    ASSERT_FALSE(direct.empty());
    for (const SeenRequest &request : direct)
        EXPECT_EQ(FirstLine(request), request.method + " /dir/setup.sh HTTP/1.0");
}

// An https or SOCKS proxy (or one that cannot be read) in the variables is said, and nothing
// is requested, directly or otherwise.
TEST(UrlDownload, AProxyOfAnotherKindEndsTheProgramBeforeAnyRequest) {
    DownloadSetup setup(kFileSize);
    RangeServer origin(ReadFile(setup.source));
    RangeServer proxy("");
    const std::string at = "127.0.0.1:" + std::to_string(proxy.Port());
    const std::pair<std::string, std::string> cases[] = {
        {"http_proxy=https://" + at, "The proxy https://" + at + " of http_proxy"},
        {"http_proxy=socks5://user:Proxy-Pw@" + at, "The proxy socks5://" + at + " of http_proxy"},
        {"all_proxy=socks5h://" + at, "The proxy socks5h://" + at + " of all_proxy"},
        {"http_proxy=http://" + at + ":x", "The proxy setting http_proxy cannot be read"},
    };
    for (const auto &[variable, said] : cases) {
        SCOPED_TRACE(variable);
        const std::string output = ExpectStopped(setup, UrlOf(origin.Port()), {variable});
        EXPECT_TRUE(Has(output, "== Proxy error ==")) << output;
        EXPECT_TRUE(Has(output, said)) << output;
        EXPECT_TRUE(Has(output, "The download stops before any request.")) << output;
        EXPECT_FALSE(Has(output, "Proxy-Pw")) << output;
    }
    EXPECT_TRUE(origin.Requests().empty());
    EXPECT_TRUE(proxy.Requests().empty());
}
