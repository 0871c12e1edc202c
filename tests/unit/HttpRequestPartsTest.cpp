// The parts of a request that are decided before any network work.

#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "telemetry/BrowserInfo.h"
#include "telemetry/HttpRequest.h"
#ifndef _WIN32
#include "telemetry/ProxyEnvironment.h"
#endif

TEST(HttpRequestParts, AddressesSplitIntoSchemeHostPortAndObject) {
    auto parts = inner::CrackUrl("http://127.0.0.1:8080/api/x.php?a=1&b=%7C#frag");
    EXPECT_EQ(parts.nScheme, kSchemeHttp);
    EXPECT_EQ(parts.strHost, "127.0.0.1");
    EXPECT_EQ(parts.nPort, 8080);  // the port written in the address is the one connected to
    EXPECT_EQ(parts.strObject, "/api/x.php?a=1&b=%7C");
    EXPECT_EQ(parts.strRequestUrl, "http://127.0.0.1:8080/api/x.php?a=1&b=%7C");

    parts = inner::CrackUrl("https://reports.example.com/a/../b");
    EXPECT_EQ(parts.nScheme, kSchemeHttps);
    EXPECT_EQ(parts.nPort, 443);
    EXPECT_EQ(parts.strObject, "/a/../b");  // sent as written

    parts = inner::CrackUrl("http://user:secret@example.com");
    EXPECT_EQ(parts.strHost, "example.com");
    EXPECT_EQ(parts.nPort, 80);
    EXPECT_EQ(parts.strObject, "/");
    EXPECT_EQ(parts.strRequestUrl.find("secret"), std::string::npos);

    parts = inner::CrackUrl("http://[::1]:9000/x");
    EXPECT_EQ(parts.strHost, "[::1]");
    EXPECT_EQ(parts.nPort, 9000);

    parts = inner::CrackUrl("not an address");
    EXPECT_EQ(parts.strHost, "");
    EXPECT_EQ(parts.strObject, "");
}

TEST(HttpRequestParts, VerbCodesAndHeaderNumbers) {
    EXPECT_STREQ(inner::VerbText(0), "GET");
    EXPECT_STREQ(inner::VerbText(1), "POST");
    EXPECT_STREQ(inner::VerbText(2), "POST");
    EXPECT_STREQ(inner::VerbText(3), "DELETE");
    EXPECT_STREQ(inner::VerbText(7), "GET");
    EXPECT_STREQ(inner::VerbText(-1), "GET");

    EXPECT_EQ(inner::DecimalValue("206"), 206);
    EXPECT_EQ(inner::DecimalValue(""), 0);
    EXPECT_EQ(inner::DecimalValue("  42 bytes"), 42);
    EXPECT_EQ(inner::DecimalValue("-7"), -7);
    EXPECT_EQ(inner::DecimalValue("none"), 0);
    EXPECT_EQ(inner::DecimalValue("99999999999999999999"), INT_MAX);
    EXPECT_EQ(inner::DecimalValue("-99999999999999999999"), INT_MIN);
}

TEST(HttpRequestParts, NewParamsStartWithTheEnginesUserAgentAndNoCache) {
    EXPECT_EQ(CHttpRequestParams().m_strUserAgent, "");
    BrowserInfo::SetDefaultUserAgent("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
    const CHttpRequestParams params;
    BrowserInfo::SetDefaultUserAgent("");
    EXPECT_EQ(params.m_strUserAgent, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
    EXPECT_EQ(params.m_dwRequestFlags, 0x84000000u);
    EXPECT_EQ(params.m_nVerb, 0);
    EXPECT_EQ(params.m_nProxyPort, 80);
    EXPECT_EQ(params.m_nTimeout, 0);
}

// libcurl's own: WinINet takes the system's proxy settings, not the environment's.
#ifndef _WIN32
TEST(HttpRequestParts, RequestsWithoutAProxyOfTheirOwnTakeTheEnvironmentsAsLibcurlDoes) {
    // An upper-case HTTP_PROXY may come from a web server's CGI request: never taken.
    std::map<std::string, std::string> env{
        {"HTTP_PROXY", "http://cgi.invalid:1"}, {"HTTPS_PROXY", "tls-proxy:3129"}, {"ALL_PROXY", "socks5h://all"}};
    const auto proxyFor = [&](const char* scheme, const char* host) {
        return inner::ProxyFromEnvironment(scheme, host, [&](const char* name) -> std::optional<std::string> {
            return env.contains(name) ? std::optional(env[name]) : std::nullopt;
        });
    };
    EXPECT_EQ(proxyFor("http", "ops.example.com"), "socks5h://all");
    EXPECT_EQ(proxyFor("https", "ops.example.com"), "tls-proxy:3129");
    // no_proxy: a name covers itself and the names below it; addresses match whole or by range.
    env["http_proxy"] = "http://proxy.lan:3128";
    env["NO_PROXY"] = "example.com, 10.0.0.0/8 ::1";
    for (const char* direct : {"OPS.Example.COM.", "10.20.30.40", "[::1]"}) {
        EXPECT_EQ(proxyFor("http", direct), "") << direct;
    }
    for (const char* proxied : {"nonexample.com", "example.com.evil.org", "11.0.0.1"}) {
        EXPECT_EQ(proxyFor("http", proxied), "http://proxy.lan:3128") << proxied;
    }
    // The first hop, on libcurl's default port when none is written.
    EXPECT_EQ(inner::ProxyHop("proxy.lan").port, 1080);
    const inner::CProxyHop hop = inner::ProxyHop("http://user:pw@[::1]:3128");
    EXPECT_EQ(hop.host + ":" + std::to_string(hop.port), "[::1]:3128");
}
#endif
