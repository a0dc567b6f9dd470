// Where a request comes from: the cross-origin decisions for requests that change something, the
// names the server answers by while no password is set, and which requests change something.
#include "web/request_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vx {
namespace {

TEST(CrossOrigin, BrowserSignalsDecide) {
  struct Case {
    const char* what;
    BrowserSignals signals;
    bool refused;
  };
  const Case cases[] = {
      {"curl, scripts: no signal at all", {"", "", "", "127.0.0.1:9527", false}, false},
      {"the page itself", {"same-origin", "http://127.0.0.1:9527", "", "127.0.0.1:9527"}, false},
      {"typed into the address bar", {"none", "", "", "127.0.0.1:9527"}, false},
      {"another site's page", {"cross-site", "https://evil.example", "", "127.0.0.1:9527"}, true},
      // Another port of this host is same-site but another origin.
      {"a page on another port",
       {"same-site", "http://127.0.0.1:8080", "", "127.0.0.1:9527"},
       true},
      {"Sec-Fetch-Site in capitals", {"SAME-ORIGIN", "", "", "h:1"}, false},
      {"an unknown Sec-Fetch-Site", {"maybe", "", "", "h:1"}, true},
      // Browsers without Sec-Fetch-Site: the Origin against the Host header.
      {"own origin", {"", "http://127.0.0.1:9527", "", "127.0.0.1:9527"}, false},
      {"own origin, host in other case", {"", "http://MyBox:9527", "", "mybox:9527"}, false},
      {"another port", {"", "http://127.0.0.1:9528", "", "127.0.0.1:9527"}, true},
      {"another scheme", {"", "https://127.0.0.1:9527", "", "127.0.0.1:9527"}, true},
      {"https, own", {"", "https://10.0.0.8:9527", "", "10.0.0.8:9527", true}, false},
      {"default port written or not", {"", "http://box", "", "box:80"}, false},
      {"default https port", {"", "https://box:443", "", "box", true}, false},
      {"another host", {"", "http://evil.example:9527", "", "127.0.0.1:9527"}, true},
      {"a sandboxed page", {"", "null", "", "127.0.0.1:9527"}, true},
      {"an unreadable origin", {"", "http://127.0.0.1:95x7", "", "127.0.0.1:9527"}, true},
      {"user information", {"", "http://127.0.0.1:9527@evil", "", "127.0.0.1:9527"}, true},
      {"another scheme word", {"", "file://", "", "127.0.0.1:9527"}, true},
      {"no Host to compare with", {"", "http://127.0.0.1:9527", "", ""}, true},
      {"IPv6 origin", {"", "http://[::1]:9527", "", "[::1]:9527"}, false},
      {"IPv6 origin, other port", {"", "http://[::1]:9528", "", "[::1]:9527"}, true},
      // Neither header: the Referer the same way, as older browsers send it.
      {"own referer", {"", "", "http://127.0.0.1:9527/index.html?x", "127.0.0.1:9527"}, false},
      {"foreign referer", {"", "", "http://evil.example/page", "127.0.0.1:9527"}, true},
      {"unreadable referer", {"", "", "about:blank", "127.0.0.1:9527"}, true},
      // The Origin counts before the Referer.
      {"own origin, foreign referer", {"", "http://h:1", "http://evil/", "h:1"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!cross_origin_refusal(c.signals).empty(), c.refused) << c.what;
  }
}

TEST(CrossOrigin, OriginsAreReadWithTheirSchemesPort) {
  const std::optional<Authority> plain = origin_authority("HTTP://Box.Example");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scheme, "http");
  EXPECT_EQ(plain->host, "Box.Example");
  EXPECT_EQ(plain->port, 80);
  EXPECT_EQ(origin_authority("https://box:8443/path?q#f")->port, 8443);
  for (const char* bad : {"", "box:80", "http://", "http://:80", "http://box:0", "http://box:65536",
                          "http://box:", "http://b ox", "http://box\r\n:80", "ws://box"}) {
    EXPECT_FALSE(origin_authority(bad)) << bad;
  }
}

TEST(KnownHost, OnlyNamesNobodyElseCanPointHere) {
  struct Case {
    const char* host;
    bool known;
  };
  const Case cases[] = {
      {"", true},  // HTTP/1.0 without a Host header
      {"127.0.0.1:9527", true},
      {"127.0.0.1", true},
      {"10.1.2.3:9527", true},
      {"[::1]:9527", true},
      {"localhost:9527", true},
      {"LOCALHOST", true},
      {"localhost.:9527", true},
      {"studio-7:9527", true},  // the machine's own name
      {"Studio-7.", true},
      {"evil.example:9527", false},
      {"studio-7.evil.example", false},
      {"localhost.evil.example", false},
      {"127.0.0.1.nip.io:9527", false},
      {"1.2.3", false},
      {"127.0.0.1:notaport", false},
      {"ev il", false},
      {"[::1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_is_known(c.host, "studio-7"), c.known) << c.host;
  }
  EXPECT_FALSE(host_is_known("anything", "")) << "a machine without a name adds none";
}

TEST(ChangesState, PostsAndChannelActions) {
  EXPECT_TRUE(request_changes_state("POST", "/config"));
  EXPECT_TRUE(request_changes_state("POST", "/login"));
  EXPECT_TRUE(request_changes_state("POST", "/status"));
  EXPECT_TRUE(request_changes_state("GET", "/channel1"));
  EXPECT_TRUE(request_changes_state("GET", "/CHANNEL16"));
  EXPECT_TRUE(request_changes_state("PUT", "/"));
  EXPECT_FALSE(request_changes_state("GET", "/config"));
  EXPECT_FALSE(request_changes_state("GET", "/status"));
  EXPECT_FALSE(request_changes_state("HEAD", "/"));
}

// The host named in addresses handed back to the page: only a well-formed Host header counts.
TEST(ReachedHost, TakesOnlyWellFormedHosts) {
  const struct {
    std::string header;
    std::optional<std::string> host;
  } cases[] = {
      {"127.0.0.1:9527", "127.0.0.1"},
      {"studio.example", "studio.example"},
      {"Studio-1.example.:8080", "Studio-1.example"},
      {"[::1]:9527", "[::1]"},
      {"[fe80::1%eth0]", std::nullopt},  // a zone is not for a URL
      {"[::g]", std::nullopt},
      {"::1", std::nullopt},
      {"", std::nullopt},
      {":9527", std::nullopt},
      {"box:0", std::nullopt},
      {"box:65536", std::nullopt},
      {"box:80x", std::nullopt},
      {"a..b", std::nullopt},
      {"-box.example", std::nullopt},
      {"box-.example", std::nullopt},
      {"host_name", std::nullopt},
      {"10.1.2", std::nullopt},
      {"300.1.1.1", std::nullopt},
      {"box.example/evil", std::nullopt},
      {"user@box.example", std::nullopt},
      {"box\">.example", std::nullopt},
      {"box example", std::nullopt},
      {"\xc3\xa9.example", std::nullopt},
      {std::string(64, 'a'), std::nullopt},
      {std::string(63, 'a') + ".b", std::string(63, 'a') + ".b"},
      {std::string(2, '\0'), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reached_host(c.header), c.host) << c.header;
}

}  // namespace
}  // namespace vx
