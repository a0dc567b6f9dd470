// The administration server over real HTTP on 127.0.0.1: login and cookies, address rules, the
// request log, the output redirect, every endpoint, channel actions against a stand-in
// transcoder, TLS, and requests no browser would send.
#include "web/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "app/supervisor.h"
#include "config/core_lock.h"
#include "config/document.h"
#include "config/login_password.h"
#include "config/store.h"
#include "devices/ndi.h"
#include "engine/channel_slot.h"
#include "engine/engine.h"
#include "engine/load_monitor.h"
#include "engine/output_parser.h"
#include "platform/host.h"
#include "platform/process.h"
#include "tests/devices/fake_ndi_control.h"
#include "tests/support/http_client.h"
#include "tests/support/peers.h"
#include "tests/web/server_fixture.h"
#include "web/gate.h"
#include "web/router.h"
#include "web/sessions.h"
#include "web/static_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

TEST_F(WebServer, LoginGivesASessionNeverThePassword) {
  const std::string index(*embedded_file("index.html"));
  // No password: everything is open and /login is just an unknown file.
  EXPECT_EQ(http_get(port_, "/").body, index);
  EXPECT_EQ(http_get(port_, "/login").status(), 404);

  change_global([](cJSON* global) { login_password_store(global, "a+b"); });
  const Reply page = http_get(port_, "/index.html");
  EXPECT_EQ(page.status(), 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  EXPECT_EQ(page.body, login_page_text());
  EXPECT_NE(page.body.find("<title>Vantorix</title>"), std::string::npos);
  EXPECT_NE(page.body.find("<h2>MORVI Login Authentication</h2>"), std::string::npos);

  const Reply login = http_post(port_, "/login", "auth=a%2Bb", kForm);
  EXPECT_EQ(login.status(), 301);
  EXPECT_EQ(login.header("Location"), "/");
  const std::string session = session_of(login);
  ASSERT_EQ(session.size(), kSessionCookieName.size() + 1 + 64) << login.head;
  EXPECT_EQ(login.header("Set-Cookie"), session + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(login.head.find("a%2Bb"), std::string::npos);
  EXPECT_EQ(http_get(port_, "/", cookie(session)).body, index);
  // The password itself, as older versions kept it in the cookie, opens nothing.
  EXPECT_EQ(http_get(port_, "/", cookie("auth=a%2Bb")).body, login_page_text());
  // A 10 KB cookie beside the session neither breaks the request nor hides the login.
  EXPECT_EQ(http_get(port_, "/", cookie("big=" + std::string(10000, 'x') + "; " + session)).body,
            index);

  struct Refused {
    std::string body;
    int status;
  };
  const Refused refused[] = {
      {"auth=a+b", 403},  // "+" is a space
      {"x=1&auth=a%2Bb", 400},
      {"auth=" + std::string(1200, 'p'), 403},
      {"auth=x%0D%0ASet-Cookie:%20evil", 403},
  };
  for (const Refused& r : refused) {
    const Reply reply = http_post(port_, "/LOGIN", r.body, kForm);
    EXPECT_EQ(reply.status(), r.status) << r.body.substr(0, 40);
    EXPECT_FALSE(reply.has_header("Set-Cookie")) << r.body.substr(0, 40);
    EXPECT_NE(reply.body.find("<form action=\"login\""), std::string::npos);
  }
}

TEST_F(WebServer, AddressRulesDecideBeforeAnyRequest) {
  struct Case {
    const char* rules;
    bool admitted;
  };
  const Case cases[] = {{"deny all", false},
                        {"deny all\r\nallow 127.0.0.1", true},
                        {"allow", true},
                        {"allow all deny 127.0.0.0/8", false},
                        {"deny 127.0.0.2/31", true},
                        {"%% ### 1.2.3.4/99 deny", true},
                        {"DENY ALL ALLOW 126.255.255.255/8", true}};
  for (const Case& c : cases) {
    change_global([&](cJSON* global) { config_set_string(global, "ipACL", c.rules); });
    const std::size_t logged = log_text().size();
    const Reply reply = http_get(port_, "/runtime");
    EXPECT_EQ(reply.status(), c.admitted ? 200 : 0) << c.rules;
    if (!c.admitted) {
      EXPECT_EQ(log_text().size(), logged) << "a refused client is not logged";
    }
  }
}

TEST_F(WebServer, RequestLogSkipsWhatIsPolledAndEscapesControlBytes) {
  http_get(port_, "/status");
  http_get(port_, "/STATUS");
  http_get(port_, "/metrics");
  http_get(port_, "/healthz");
  http_get(port_, "/thumbnails/1.jpg");
  http_get(port_, "/History/1");
  EXPECT_EQ(log_text(), "");
  http_get(port_, "/runtime");
  http_get(port_, "/a%0Ab");
  std::istringstream lines(log_text());
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);)
    seen.push_back(line);
  ASSERT_EQ(seen.size(), 2U) << "one line per request:\n" << log_text();
  const std::regex runtime_line(
      R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] GET /runtime from 127\.0\.0\.1:\d+ -> 200)");
  EXPECT_TRUE(std::regex_match(seen[0], runtime_line)) << seen[0];
  EXPECT_NE(seen[1].find("GET /a\\x0ab from"), std::string::npos) << seen[1];
  EXPECT_EQ(fs::status(folder_ / "morvi_cgi.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  change_global([](cJSON* global) { config_set_int(global, "log", 0); });
  http_get(port_, "/runtime");
  const std::string after = log_text();
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2);
}

TEST_F(WebServer, OutputRedirectComesBeforeLoginAndNamesTheChannelsPort) {
  std::string text = document_text(port_, 3, "secret");
  JsonPtr root = json_parse(text);
  cJSON* channels = config_array(root.get(), "channels");
  cJSON_AddItemToArray(channels, test_channel("http", "http://host:9527/live").release());
  cJSON_ReplaceItemInArray(channels, 1, test_channel("html5", "http://other").release());
  install(*json_print(root.get()));

  const Reply moved = http_get(port_, "/LIVE");
  EXPECT_EQ(moved.status(), 301);
  EXPECT_EQ(moved.header("Location"), "http://host:" + std::to_string(port_ + 4));
  EXPECT_EQ(http_get(port_, "/live2").body, login_page_text());
  EXPECT_EQ(http_get(port_, "/").body, login_page_text());
}

TEST_F(WebServer, StatusAndRuntimeAnswerInTheirExactLayout) {
  {
    const CoreLock lock = core_lock();
    cJSON* source =
        cJSON_GetArrayItem(config_array(config_object(channel(1), "input"), "sources"), 0);
    config_set_string(source, "url", "");
  }
  const Reply status = http_get(port_, "/status");
  EXPECT_EQ(status.header("Content-Type"), "application/json");
  EXPECT_EQ(status.header("Pragma"), "no-cache");
  EXPECT_EQ(status.header("Cache-Control"), "no-store");
  EXPECT_EQ(status.body.rfind(
                "{\n  \"channels\": [\n    {\"state\": \"idle\", \"status\": \"IDLE\"}\n  ],\n"
                "  \"cpu\": [",
                0),
            0U)
      << status.body;
  JsonPtr parsed = json_parse(status.body);
  ASSERT_NE(parsed, nullptr) << status.body;
  EXPECT_EQ(cJSON_GetArraySize(config_array(parsed.get(), "channels")), 1);

  // Relayed targets follow the status of a channel that has them, in target order; a channel
  // without them reads as before.
  const auto first_entry = [this](ChannelState state, std::string_view output) {
    {
      const CoreLock lock = core_lock();
      *engine_slot(0) = ChannelSlot{};
      engine_slot(0)->state = state;
      engine_slot(0)->position_seconds = engine_slot(0)->fps = engine_slot(0)->bitrate_kbps = -1;
      engine_parse_output(0, output);
    }
    const std::string body = http_get(port_, "/status").body;
    EXPECT_NE(json_parse(body), nullptr) << body;
    const std::size_t start = body.find("    {");
    return body.substr(start, body.find('\n', start) - start);
  };
  const std::string_view reports =
      "morvi-transcoder: target 3 relayed (srt://h:9000)\n"
      "morvi-transcoder: target 2 relayed (rtmp://h/live)\n"
      "morvi-transcoder: target 3 lost (srt://h:9000): Connection refused\n";
  const std::string targets =
      R"(, "targets": [{"target": 2, "state": "on air"}, {"target": 3, "state": "lost"}]})";
  EXPECT_EQ(first_entry(ChannelState::running, reports),
            R"(    {"state": "running", "status": "RUNNING")" + targets);
  EXPECT_EQ(first_entry(ChannelState::no_signal, reports),
            R"(    {"state": "stopping", "status": "NO SIGNAL")" + targets);
  EXPECT_EQ(first_entry(ChannelState::running, "frame=1\n"),
            R"(    {"state": "running", "status": "RUNNING"})");
  // A failover on a standby source shows which, where "NO SIGNAL" stands for the slate.
  EXPECT_EQ(first_entry(ChannelState::running, "primary black for 2 s, switching to standby 1\n"),
            R"(    {"state": "stopping", "status": "STANDBY 1"})");
  EXPECT_EQ(first_entry(ChannelState::running, "primary frozen for 9 s, switching to the slate\n"),
            R"(    {"state": "stopping", "status": "NO SIGNAL"})");
  // An idle channel whose start was refused says why.
  {
    const CoreLock lock = core_lock();
    *engine_slot(0) = ChannelSlot{};
    engine_slot(0)->start_problem = "cannot make the folder /v/\"x\": Not a directory";
  }
  const std::string refused = http_get(port_, "/status").body;
  EXPECT_NE(
      refused.find(
          R"(    {"state": "idle", "status": "IDLE: cannot make the folder /v/\"x\": Not a directory"})"
          "\n"),
      std::string::npos)
      << refused;
  {
    const CoreLock lock = core_lock();
    *engine_slot(0) = ChannelSlot{};
  }

  // The processors as measured, and the GPU only when it reports.
  const fs::path stat = folder_ / "stat";
  std::ofstream(stat) << "cpu  0 0 0 0\ncpu0 0 0 0 100\ncpu1 0 0 0 100\n";
  for (const bool gpu : {true, false}) {
    load_monitor_open({stat.string(), gpu ? VX_FAKE_NVML : "/nonexistent/libnvidia-ml.so.1"});
    std::ofstream(stat) << "cpu  0 0 0 0\ncpu0 25 0 0 175\ncpu1 100 0 0 200\n";
    load_monitor_sample(1000);
    const std::string body = http_get(port_, "/status").body;
    EXPECT_TRUE(body.ends_with(gpu ? "  \"cpu\": [25, 50],\n  \"gpu\": 75\n}\n"
                                   : "  \"cpu\": [25, 50]\n}\n"))
        << body;
    std::ofstream(stat) << "cpu  0 0 0 0\ncpu0 0 0 0 100\ncpu1 0 0 0 100\n";
  }
  load_monitor_close();

  EXPECT_EQ(
      http_get(port_, "/runtime").body,
      "{\n  \"app\": \"Vantorix\",\n  \"appAbbr\": \"MORVI\",\n  \"title\": \"Vantorix\",\n"
      "  \"version\": \"6.5.7.1d\",\n  \"channels\": 16,\n  \"website\": \"vantorix.org\",\n"
      "  \"manual\": \"https://vantorix.org/manual\",\n"
      "  \"platform\": \"linux\",\n  \"outputFolder\": \"" +
          new_output_folder() + "\"\n}");
}

// A health check needs no password and learns nothing but that the server answers; a post to
// the same path is no health check.
TEST_F(WebServer, HealthCheckAnswersOkToAnyone) {
  change_global([](cJSON* global) { login_password_store(global, "s3cret"); });
  const Reply health = http_get(port_, "/healthz");
  EXPECT_EQ(health.status(), 200);
  EXPECT_EQ(health.body, "ok");
  EXPECT_EQ(http_get(port_, "/healthz/x").body.find("ok"), std::string::npos);
  EXPECT_NE(http_post(port_, "/healthz", "a=1", kForm).body, "ok");
}

// A monitoring system scrapes with the password as a token or a basic-auth password; anything
// else is told 401, never shown the login page. What it gets passes Prometheus's own check.
TEST_F(WebServer, MetricsAnswerScrapersWithThePasswordAndPassPromtool) {
  change_global([](cJSON* global) { login_password_store(global, "s3cret"); });
  const Reply refused = http_get(port_, "/metrics");
  EXPECT_EQ(refused.status(), 401);
  EXPECT_EQ(refused.header("WWW-Authenticate"), "Basic realm=\"Vantorix\"");
  EXPECT_EQ(http_get(port_, "/metrics", "Authorization: Bearer wrong\r\n").status(), 401);
  // "prometheus:s3cret"
  EXPECT_EQ(
      http_get(port_, "/metrics", "Authorization: Basic cHJvbWV0aGV1czpzM2NyZXQ=\r\n").status(),
      200);
  EXPECT_EQ(http_get(port_, "/metrics", cookie("auth=s3cret")).status(), 401);
  const std::string session = session_of(http_post(port_, "/login", "auth=s3cret", kForm));
  EXPECT_EQ(http_get(port_, "/metrics", cookie(session)).status(), 200);
  // Channel 2 runs a failover line with two standby sources and a slate, and has switched to its
  // first standby source on black.
  {
    const CoreLock lock = core_lock();
    ChannelSlot& slot = *engine_slot(1);
    slot = ChannelSlot{};
    slot.state = ChannelState::running;
    slot.runs_failover = slot.slate_input = true;
    slot.standby_inputs = 2;
    engine_parse_output(1, "primary black for 2 s, switching to standby 1\n");
  }
  const Reply scraped = http_get(port_, "/metrics", "Authorization: Bearer s3cret\r\n");
  ASSERT_EQ(scraped.status(), 200);
  EXPECT_EQ(scraped.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  for (const char* line :
       {"vantorix_channel_state{channel=\"3\",state=\"idle\"} 1\n",
        "vantorix_channel_state{channel=\"1\",state=\"running\"} 0\n",
        "vantorix_channel_state{channel=\"2\",state=\"no_signal\"} 1\n",
        "vantorix_channel_starts_total{channel=\"2\"} 0\n",
        "# TYPE vantorix_channel_ends_total counter\n", "# TYPE vantorix_channel_input gauge\n",
        "vantorix_channel_input{channel=\"2\",input=\"primary\"} 0\n"
        "vantorix_channel_input{channel=\"2\",input=\"standby1\"} 1\n"
        "vantorix_channel_input{channel=\"2\",input=\"standby2\"} 0\n"
        "vantorix_channel_input{channel=\"2\",input=\"slate\"} 0\n# HELP",
        "# TYPE vantorix_channel_input_switches_total counter\n",
        "vantorix_channel_input_switches_total{channel=\"2\",reason=\"black\"} 1\n",
        "vantorix_channel_input_switches_total{channel=\"3\",reason=\"timeout\"} 0\n",
        "vantorix_channel_input_switches_total{channel=\"1\",reason=\"recovered\"} 0\n",
        "vantorix_channel_alternate_input{channel=\"2\"} 0\n",
        "vantorix_build_info{version=\"6.5.7.1d\"} 1\n"}) {
    EXPECT_NE(scraped.body.find(line), std::string::npos) << line << scraped.body;
  }
  // Only a running failover channel names its inputs.
  EXPECT_EQ(scraped.body.find("vantorix_channel_input{channel=\"1\""), std::string::npos);
  {
    const CoreLock lock = core_lock();
    *engine_slot(1) = ChannelSlot{};
  }
  if (!find_program("promtool")) GTEST_SKIP() << "no promtool here";
  std::ofstream(folder_ / "scraped.txt") << scraped.body;
  Peer promtool(
      {"sh", "-c", "promtool check metrics < '" + (folder_ / "scraped.txt").string() + "'"},
      folder_ / "promtool.out", folder_ / "promtool.err");
  EXPECT_EQ(promtool.wait(30s), 0) << promtool.out() << promtool.err();
}

TEST_F(WebServer, ConfigurationDownloadPostAndImport) {
  const Reply download = http_get(port_, "/config?dl=1");
  EXPECT_EQ(download.header("Content-Disposition"), "attachment; filename=morvi.json");
  EXPECT_EQ(download.body, public_text());
  EXPECT_FALSE(http_get(port_, "/config").has_header("Content-Disposition"));

  const std::string before = file_text();
  const std::string json = "Content-Type: application/json\r\n";
  std::string oversized = document_text(port_, 1);
  oversized.insert(1, 100000, ' ');
  const std::string not_an_object = "the configuration is not a JSON object; nothing was changed";
  for (const std::string& bad : {std::string("not json"), std::string("[]"), oversized}) {
    const Reply refused = http_post(port_, "/config", bad, json);
    EXPECT_EQ(refused.status(), 400) << bad.substr(0, 40);
    EXPECT_EQ(refused.body, not_an_object) << bad.substr(0, 40);
  }
  // A line end in a URL is refused with the channel and key that hold it.
  JsonPtr with_line_end = json_parse(document_text(port_, 2));
  cJSON* target = cJSON_GetArrayItem(
      config_array(
          config_object(cJSON_GetArrayItem(config_array(with_line_end.get(), "channels"), 1),
                        "output"),
          "targets"),
      0);
  ASSERT_TRUE(config_set_string(target, "url", "udp://127.0.0.1:5000\n-y"));
  const Reply line_end = http_post(port_, "/config", *json_print(with_line_end.get()), json);
  EXPECT_EQ(line_end.status(), 400);
  EXPECT_EQ(
      line_end.body,
      "channel 2 output.targets[0].url holds a control character (0x0a); nothing was changed");
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(events_.reloads, 0);

  // The first part of a multipart form; its second channel has no source and is dropped.
  JsonPtr posted = json_parse(document_text(port_, 2));
  cJSON* second = cJSON_GetArrayItem(config_array(posted.get(), "channels"), 1);
  cJSON_DeleteItemFromObject(second, "input");
  const std::string document = *json_print(posted.get());
  const std::string form =
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"m.json\"\r\n"
      "Content-Type: application/json\r\n\r\n" +
      document + "\r\n--XyZ--\r\n";
  const Reply imported = http_post(port_, "/config?import", form,
                                   "Content-Type: multipart/form-data; boundary=XyZ\r\n");
  EXPECT_EQ(imported.status(), 301);
  EXPECT_EQ(imported.header("Location"), "/");
  EXPECT_EQ(imported.body, "");
  EXPECT_EQ(events_.commits, 1);
  EXPECT_EQ(events_.reloads, 1);
  EXPECT_EQ(events_.restarts, 0);
  {
    const CoreLock lock = core_lock();
    EXPECT_EQ(cJSON_GetArraySize(config_array(config_document(), "channels")), 1);
  }

  const Reply normal =
      http_post(port_, "/config", form, "Content-Type: multipart/form-data; boundary=XyZ\r\n");
  EXPECT_EQ(normal.status(), 200);
  EXPECT_EQ(normal.body, public_text());
  EXPECT_NE(normal.body.find("\"autoRestart\""), std::string::npos) << "defaults are added";
  EXPECT_FALSE(normal.has_header("Set-Cookie"));

  // A new port and a password: the server restarts on the new port only once its answer has
  // gone out, and the browser stays logged in whatever characters the password holds.
  events_.restart_for_real = true;
  std::string changed = document_text(port_ + 1, 1, "p%+ w");
  const Reply with_password = http_post(port_, "/config", changed, json);
  EXPECT_EQ(with_password.status(), 200) << "the answer must not be lost to the restart";
  EXPECT_TRUE(wait_until([&] { return events_.restarts == 1; }, 5s));
  events_.restarter.join();
  EXPECT_EQ(web_server_port(), port_ + 1);
  // The poster gets a session of the new password; the password is never in the answer.
  const std::string session = session_of(with_password);
  EXPECT_FALSE(session.empty()) << with_password.head;
  EXPECT_EQ(with_password.head.find("p%"), std::string::npos);
  EXPECT_EQ(with_password.body.find("p%+ w"), std::string::npos);
  EXPECT_EQ(with_password.body.find("argon2"), std::string::npos);
  const Reply after = http_get(port_ + 1, "/runtime", cookie(session));
  EXPECT_EQ(after.header("Content-Type"), "application/json");
  EXPECT_EQ(http_get(port_ + 1, "/runtime").body, login_page_text());
}

TEST_F(WebServer, ChannelActionsStartStopPreviewAndReportFailures) {
  ASSERT_TRUE(start_engine_with_stand_in());
  install(document_text(port_, 16));
  const auto state = [](int slot) {
    const CoreLock lock = core_lock();
    engine_poll_slots();
    return engine_get_state(slot);
  };
  const auto enabled = [this](int index) {
    JsonPtr saved = json_parse(file_text());
    return config_bool(cJSON_GetArrayItem(config_array(saved.get(), "channels"), index), "enable");
  };

  for (const char* missing :
       {"/channel0?start", "/channel17?start", "/channelx?start", "/channel99999999999?start"}) {
    EXPECT_EQ(http_get(port_, missing).status(), 404) << missing;
  }
  EXPECT_EQ(http_get(port_, "/channel2").status(), 400) << "no action word";

  const Reply started = http_get(port_, "/CHANNEL2?Start");
  EXPECT_EQ(started.status(), 200);
  EXPECT_FALSE(started.has_header("Content-Type"));
  EXPECT_EQ(state(1), ChannelState::running);
  EXPECT_TRUE(enabled(1));
  const auto listed_state = [this](int index) {
    JsonPtr status = json_parse(http_get(port_, "/status").body);
    return std::string(
        config_string(cJSON_GetArrayItem(config_array(status.get(), "channels"), index), "state"));
  };
  EXPECT_EQ(listed_state(1), "running");
  EXPECT_EQ(listed_state(0), "idle");
  EXPECT_EQ(http_get(port_, "/channel2?start").status(), 200) << "already running";
  EXPECT_TRUE(enabled(1));

  // The stand-in ignores SIGINT once its script has begun; a stop sent before that ends it.
  const auto ignores_interrupts = [](int slot) {
    pid_t pid = 0;
    {
      const CoreLock lock = core_lock();
      pid = engine_slot(slot)->pid;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; pid > 0 && std::getline(status, line);) {
      if (line.starts_with("SigIgn:"))
        return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
    }
    return false;
  };
  ASSERT_TRUE(wait_until([&] { return ignores_interrupts(1); }, 5s));
  EXPECT_EQ(http_get(port_, "/channel2?stop").status(), 200);
  EXPECT_FALSE(enabled(1));
  EXPECT_EQ(state(1), ChannelState::stopping) << "the stand-in ignores SIGINT";
  EXPECT_EQ(listed_state(1), "stopping");
  EXPECT_EQ(http_get(port_, "/channel2?stop").status(), 200);
  EXPECT_TRUE(wait_until([&] { return state(1) == ChannelState::idle; }, 5s))
      << "a stop while stopping kills";

  const auto preview = http_get(port_, "/channel3?preview");
  EXPECT_EQ(preview.status(), 200);
  int http_port = 0;
  {
    const CoreLock lock = core_lock();
    http_port = config_int(config_object(config_document(), "global"), "httpPort", 9527);
  }
  // The page plays the preview where the answer says: the channel's own served port, on the
  // host the request reached.
  EXPECT_EQ(preview.body, "{\"port\":" + std::to_string(http_port + 3) + ",\"url\":\"http://127.0.0.1:" +
                              std::to_string(http_port + 3) + "\"}\n");
  EXPECT_EQ(state(2), ChannelState::preview);
  EXPECT_EQ(listed_state(2), "preview");
  EXPECT_FALSE(enabled(2));
  http_get(port_, "/channel3?stop");
  http_get(port_, "/channel3?stop");
  EXPECT_TRUE(wait_until([&] { return state(2) == ChannelState::idle; }, 5s));

  engine_shutdown();
  const Reply refused = http_get(port_, "/channel4?start");
  EXPECT_EQ(refused.status(), 400);
  EXPECT_EQ(refused.body, "not initialized");
  EXPECT_FALSE(enabled(3)) << "a start that failed does not mark the channel to run";
}

// A posted document passes the checks the window's Apply passes; a refused one changes neither
// the document in force nor the file, and the answer says why.
TEST_F(WebServer, PostedDocumentsPassTheApplyChecks) {
  ASSERT_TRUE(start_engine_with_stand_in());
  ASSERT_EQ(http_get(port_, "/channel2?start").status(), 200);
  {
    const CoreLock lock = core_lock();
    engine_poll_slots();
    ASSERT_EQ(engine_get_state(1), ChannelState::running);
  }
  const std::string json = "Content-Type: application/json\r\n";
  const auto target_of = [](cJSON* root, int channel, int target) {
    cJSON* list = config_array(
        config_object(cJSON_GetArrayItem(config_array(root, "channels"), channel), "output"),
        "targets");
    return cJSON_GetArrayItem(list, target);
  };
  const auto channel_of = [](cJSON* root, int channel) {
    return cJSON_GetArrayItem(config_array(root, "channels"), channel);
  };
  struct Case {
    const char* what;
    std::function<void(cJSON*)> change;
    int status;  // 200: taken
    std::string reason;
  };
  const Case cases[] = {
      {"a channel before the running one removed",
       [](cJSON* root) { cJSON_DeleteItemFromArray(config_array(root, "channels"), 0); }, 409,
       "channel 2 is running and would be removed or renumbered: stop it first"},
      {"the running channel removed",
       [](cJSON* root) { cJSON_DeleteItemFromArray(config_array(root, "channels"), 1); }, 409,
       "channel 2 is running and would be removed or renumbered: stop it first"},
      {"a second target for a format that takes one",
       [&](cJSON* root) {
         config_set_string(target_of(root, 0, 0), "format", "http");
         cJSON_AddItemToArray(cJSON_GetObjectItem(cJSON_GetObjectItem(channel_of(root, 0), "output"),
                                                  "targets"),
                              cJSON_Duplicate(target_of(root, 0, 0), true));
       },
       400, "channel 1: its targets' format (\"http\") takes one target, but the channel lists 2"},
      {"a bind to a channel that does not exist",
       [&](cJSON* root) { config_set_int(channel_of(root, 0), "bind", 4); }, 400,
       "channel 1 is bound to channel 4, which does not exist"},
      {"a bind to the channel itself",
       [&](cJSON* root) { config_set_int(channel_of(root, 2), "bind", 3); }, 400,
       "channel 3 is bound to itself"},
      {"a codec the target's container cannot carry",
       [&](cJSON* root) {
         config_set_string(target_of(root, 2, 0), "format", "rtmp");
         config_set_string(target_of(root, 2, 0), "url", "rtmp://127.0.0.1/live/a");
         config_set_string(config_object(target_of(root, 2, 0), "video"), "codec", "vp9");
       },
       400, "channel 3: the video codec \"vp9\" cannot be carried in FLV (RTMP) (target 1)"},
      {"a control character",
       [&](cJSON* root) { config_set_string(target_of(root, 0, 0), "url", "udp://h:1\t-y"); },
       400, "channel 1 output.targets[0].url holds a control character (0x09)"},
      // What stays allowed: the running channel edited, a later channel removed.
      {"the running channel edited",
       [&](cJSON* root) { config_set_string(channel_of(root, 1), "memo", "edited"); }, 200, ""},
      {"a channel after the running one removed",
       [](cJSON* root) { cJSON_DeleteItemFromArray(config_array(root, "channels"), 2); }, 200,
       ""},
  };
  for (const Case& c : cases) {
    const std::string before = file_text();
    const int reloads = events_.reloads;
    JsonPtr posted = json_parse(public_text());
    c.change(posted.get());
    const Reply reply = http_post(port_, "/config", *json_print(posted.get()), json);
    EXPECT_EQ(reply.status(), c.status) << c.what;
    if (c.status == 200) {
      EXPECT_NE(file_text(), before) << c.what;
      continue;
    }
    EXPECT_EQ(reply.body, c.reason + "; nothing was changed") << c.what;
    EXPECT_EQ(file_text(), before) << c.what;
    EXPECT_EQ(public_text(), http_get(port_, "/config").body) << c.what;
    EXPECT_EQ(events_.reloads, reloads) << c.what;
  }
  {
    const CoreLock lock = core_lock();
    EXPECT_EQ(cJSON_GetArraySize(config_array(config_document(), "channels")), 2);
    EXPECT_STREQ(config_string(channel(1), "memo"), "edited");
  }
}

TEST_F(WebServer, BadRequestsLeaveTheServerAnswering) {
  EXPECT_EQ(http_get(port_, "/runtime", {}, "PUT").status(), 0) << "closed without an answer";
  EXPECT_EQ(http_get(port_, "/runtime", {}, "BREW").status(), 0);
  for (const char* path : {"/../morvi.json", "/%2e%2e/morvi.json", "/morvi.json%00.png",
                           "/\xff\xfe.js", "/config/../config"}) {
    EXPECT_EQ(http_get(port_, path).status(), 404) << path;
  }
  EXPECT_EQ(http_get(port_, "/status?" + std::string(1000, 'q')).status(), 200);
  EXPECT_EQ(http_exchange(port_,
                          "GET /runtime HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Length: 5\r\n\r\nhello")
                .status(),
            200)
      << "a GET with a body";

  // A client that stalls mid-upload holds nobody else: the second POST and a login are answered
  // while the first is still being collected, and the first completes afterwards.
  const std::string valid = document_text(port_, 1);
  const std::string head =
      "POST /config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Length: " +
      std::to_string(valid.size()) + "\r\n\r\n";
  UniqueFd first = connect_local(port_);
  ASSERT_TRUE(send_text(first.get(), head + valid.substr(0, 10)));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(http_post(port_, "/config", valid).status(), 200);
  EXPECT_NE(http_post(port_, "/login", "auth=pw").status(), 0) << "a login is answered too";
  ASSERT_TRUE(send_text(first.get(), valid.substr(10)));
  EXPECT_EQ(split_reply(read_to_end(first.get(), 10s)).status(), 200);

  UniqueFd abandoned = connect_local(port_);
  ASSERT_TRUE(send_text(abandoned.get(), head + valid.substr(0, 10)));
  std::this_thread::sleep_for(200ms);
  abandoned.reset();
  EXPECT_TRUE(wait_until([&] { return http_post(port_, "/config", valid).status() == 200; }, 5s));
  EXPECT_EQ(http_get(port_, "/runtime").status(), 200);
}

// HTTPS or nothing: files that cannot be used leave the administration unserved (and say why)
// rather than serving the password in plain HTTP, and "sslEnable" stays as the operator set it.
TEST_F(WebServer, TlsOnlyWithFilesThatCanBeUsed) {
  ASSERT_TRUE(make_tls_files()) << read_text(folder_ / "openssl.err");

  const auto use = [&](const std::string& cert, const std::string& key) {
    web_server_stop();
    change_global([&](cJSON* global) {
      config_set_bool(global, "sslEnable", true);
      config_set_string(global, "sslCert", (folder_ / cert).string());
      config_set_string(global, "sslKey", (folder_ / key).string());
    });
    return web_server_start();
  };
  const auto ssl_enable = [] {
    const CoreLock lock = core_lock();
    return config_bool(config_object(config_document(), "global"), "sslEnable");
  };

  ASSERT_TRUE(use("cert.pem", "key.pem"));
  EXPECT_TRUE(web_server_uses_tls());
  const std::string url = "https://127.0.0.1:" + std::to_string(port_) + "/runtime";
  Peer curl({"curl", "-k", "-s", "-S", "-D", "-", "--max-time", "20", url}, folder_ / "curl.out",
            folder_ / "curl.err");
  ASSERT_EQ(curl.wait(30s), 0) << curl.report();
  EXPECT_NE(curl.out().find("\"platform\": \"linux\""), std::string::npos) << curl.out();
  EXPECT_NE(curl.out().find("Strict-Transport-Security: max-age=31536000"), std::string::npos)
      << curl.out();

  for (const auto& [cert, key] :
       {std::pair{"missing.pem", "key.pem"}, std::pair{"garbage.pem", "key.pem"},
        std::pair{"key.pem", "cert.pem"}}) {
    EXPECT_FALSE(use(cert, key)) << cert << " " << key;
    EXPECT_TRUE(web_server_problem().tls_files);
    EXPECT_NE(web_server_problem().text.find(cert), std::string::npos) << web_server_problem().text;
    EXPECT_EQ(http_get(port_, "/runtime").status(), 0) << "nothing answers in plain HTTP";
    EXPECT_TRUE(ssl_enable()) << "the setting is the operator's";
  }

  change_global([](cJSON* global) { config_set_bool(global, "sslEnable", false); });
  ASSERT_TRUE(web_server_start());
  EXPECT_EQ(http_get(port_, "/runtime").status(), 200);

  // A restart takes the new port; the old one goes quiet.
  const std::uint16_t old_port = port_;
  port_ = free_tcp_port();
  change_global([&](cJSON* global) { config_set_int(global, "httpPort", port_); });
  EXPECT_EQ(web_server_restart(), "");
  EXPECT_EQ(http_get(port_, "/runtime").status(), 200);
  EXPECT_EQ(http_get(old_port, "/runtime").status(), 0);

  // A port taken after it was checked: the server stays where it was and the document says so.
  const std::uint16_t taken_port = free_tcp_port();
  const UniqueFd taken = bound_socket(Transport::tcp, taken_port);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  change_global([&](cJSON* global) { config_set_int(global, "httpPort", taken_port); });
  const std::string refused = web_server_restart();
  EXPECT_NE(refused.find("the port is already in use"), std::string::npos) << refused;
  EXPECT_EQ(http_get(port_, "/runtime").status(), 200);
  EXPECT_EQ(web_server_configured_port(), port_);

  // No port at all means the default one.
  if (port_taken(Transport::tcp, 9527)) GTEST_SKIP() << "port 9527 is in use here";
  change_global([&](cJSON* global) { config_set_int(global, "httpPort", 0); });
  web_server_restart();
  EXPECT_EQ(http_get(9527, "/runtime").status(), 200);
}

TEST_F(WebServer, DeviceListsAndStaticFiles) {
  EXPECT_EQ(http_get(port_, "/decklink_config?output=1").body, "{ \"devices\": [\n ]\n}\n");

  FakeNdi fake(VX_FAKE_NDI);
  fake.set_rounds({2});
  fake.set_source(1, "Cam \"B\"", "10.0.0.2:5961");
  const Reply sources = http_get(port_, "/ndi_config");
  // The first wait sees the sources; the next period passes in quarter-second slices.
  EXPECT_EQ(fake.stats().waits, 1 + 5000U / kNdiWaitSliceMs) << "five seconds unless asked";
  EXPECT_EQ(fake.stats().last_timeout_ms, kNdiWaitSliceMs);
  JsonPtr parsed = json_parse(sources.body);
  ASSERT_NE(parsed, nullptr) << sources.body;
  const cJSON* list = config_array(parsed.get(), "sources");
  ASSERT_EQ(cJSON_GetArraySize(list), 2);
  EXPECT_STREQ(config_string(cJSON_GetArrayItem(list, 1), "name"), "Cam \"B\"");
  fake.reset();
  fake.set_rounds({2});
  http_get(port_, "/ndi_config?timeout=0x2");
  EXPECT_EQ(fake.stats().waits, 1 + 2000U / kNdiWaitSliceMs);

  // The window thread is not held up by a search: it runs without the core lock.
  fake.set_pause(1500);
  std::thread search([&] { http_get(port_, "/ndi_config?timeout=1"); });
  ASSERT_TRUE(wait_until([&] { return fake.waiting(); }, 5s));
  const bool free = core_mutex().try_lock();
  if (free) core_mutex().unlock();
  EXPECT_TRUE(free);
  search.join();

  // Hour-long searches, more than there are workers for them, hold neither the other requests
  // nor the server's stop.
  fake.set_pause(100);
  std::vector<std::thread> long_searches;
  for (std::size_t i = 0; i < kRequestWorkers + 2; ++i)
    long_searches.emplace_back([&] { http_get(port_, "/ndi_config?timeout=3600"); });
  ASSERT_TRUE(wait_until([&] { return fake.waiting(); }, 5s));
  std::this_thread::sleep_for(300ms);  // every search has been handed over
  EXPECT_EQ(http_get(port_, "/runtime").status(), 200);
  const auto stop_began = Clock::now();
  web_server_stop();
  EXPECT_LT(Clock::now() - stop_began, 5s);
  for (std::thread& long_search : long_searches)
    long_search.join();
  fake.set_pause(0);
  ASSERT_TRUE(web_server_start());

  EXPECT_EQ(http_get(port_, "/morvoem.png").status(), 404);
  std::ofstream(folder_ / "morvoem.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0x", 10);
  const Reply logo = http_get(port_, "/morvoem.png");
  EXPECT_EQ(logo.header("Content-Type"), "image/png");
  EXPECT_EQ(logo.header("Cache-Control"), "no-store");
  EXPECT_EQ(logo.body, std::string("\x89PNG\r\n\x1a\n\0x", 10));
  const Reply page = http_get(port_, "/INDEX.HTML?dl=1");
  EXPECT_EQ(page.header("Content-Disposition"), "attachment");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_EQ(http_get(port_, "/style.css").header("Content-Type"), "text/css");
  EXPECT_EQ(http_get(port_, "/main.js").header("Content-Type"), "text/javascript");
  EXPECT_STREQ(content_type_for("rules.MJS"), "text/javascript");
  EXPECT_EQ(http_get(port_, "/theme.css").status(), 404) << "not embedded";
}

}  // namespace
}  // namespace vx
