// The vantorix program itself in a configuration folder of its own, headless and with its window
// on a virtual display: first start, channels started at launch and kept running, folders played
// through, the single instance, an orderly stop on SIGTERM and a start that cannot listen.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <set>

#include "config/document.h"
#include "config/json.h"
#include "config/login_password.h"
#include "platform/process.h"
#include "tests/support/http_client.h"
#include "tests/support/peers.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

constexpr auto kStartLimit = 20s;
// Scripts send the password as a bearer token; the configurations below set "pw".
constexpr const char* kScript = "Authorization: Bearer pw\r\n";

// The pids of the program's transcoders: its children named morvi-transcoder.
std::set<pid_t> transcoders_of(pid_t parent) {
  std::set<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string stat = read_text("/proc/" + std::string(entry->d_name) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(morvi-transcode") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') found.insert(pid);
  }
  ::closedir(proc);
  return found;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fresh_test_folder("vx-program");
    fs::create_directories(config_folder());
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    port_ = free_tcp_port();
  }
  void TearDown() override {
    for (auto& program : programs_) {
      program->signal(SIGTERM);
      program->wait(15s);
    }
    programs_.clear();
    fs::remove_all(folder_);
  }

  fs::path config_folder() const { return folder_ / "config" / "Zentravia" / "morvi"; }

  Peer& launch(const std::string& name = "vantorix", bool quiet = true) {
    std::vector<std::string> argv{module_folder() + "/vantorix"};
    if (quiet) argv.push_back("-quiet");
    programs_.push_back(
        std::make_unique<Peer>(argv, folder_ / (name + ".out"), folder_ / (name + ".err")));
    return *programs_.back();
  }

  // A configuration with these channels, the test's port and automatic restarts after
  // `auto_restart` seconds.
  void configure(int auto_restart, const std::vector<std::string>& sources, int log = 0,
                 const std::string& alternate = {}) {
    JsonPtr root(cJSON_CreateObject());
    cJSON* global = cJSON_AddObjectToObject(root.get(), "global");
    config_set_int(global, "httpPort", port_);
    config_set_int(global, "autoRestart", auto_restart);
    config_set_int(global, "log", log);
    config_set_string(global, "altInput", alternate);
    config_set_string(global, "loginPass", "pw");
    cJSON* channels = cJSON_AddArrayToObject(root.get(), "channels");
    for (const std::string& source : sources) {
      JsonPtr channel = channel_template();
      config_set_bool(channel.get(), "enable", true);
      cJSON* input = config_object(channel.get(), "input");
      config_set_string(cJSON_GetArrayItem(config_array(input, "sources"), 0), "url", source);
      cJSON* target =
          cJSON_GetArrayItem(config_array(config_object(channel.get(), "output"), "targets"), 0);
      config_set_string(target, "url",
                        "udp://127.0.0.1:" + std::to_string(free_udp_ports(1)) + "?pkt_size=1316");
      cJSON_AddItemToArray(channels, channel.release());
    }
    std::ofstream(config_folder() / "morvi.json") << *json_print(root.get());
  }

  // A short test clip made on the spot.
  fs::path clip(const std::string& name, int seconds) {
    const fs::path path = folder_ / "media" / name;
    EXPECT_TRUE(make_test_clip(path, seconds, folder_ / "clip")) << read_text(folder_ / "clip.err");
    return path;
  }

  // Requests as a script makes them, with the password in an Authorization header.
  Reply get(const std::string& target) { return http_get(port_, target, kScript); }

  // The "status" word and text of channel `index` in /status.
  std::pair<std::string, std::string> channel_status(int index) {
    JsonPtr status = json_parse(get("/status").body);
    const cJSON* entry = cJSON_GetArrayItem(config_array(status.get(), "channels"), index);
    return {config_string(entry, "state"), config_string(entry, "status")};
  }

  bool wait_for_state(int index, const std::string& state, Clock::duration limit = kStartLimit) {
    return wait_until([&] { return channel_status(index).first == state; }, limit);
  }

  bool saved_enable(int index) {
    JsonPtr saved = json_parse(read_text(config_folder() / "morvi.json"));
    return config_bool(cJSON_GetArrayItem(config_array(saved.get(), "channels"), index), "enable");
  }

  fs::path folder_;
  std::uint16_t port_ = 0;
  std::vector<std::unique_ptr<Peer>> programs_;
};

TEST_F(Program, FirstStartWritesDefaultsServesAndRefusesASecondCopy) {
  if (port_taken(Transport::tcp, 9527)) GTEST_SKIP() << "port 9527 is in use here";
  port_ = 9527;
  Peer& first = launch();
  ASSERT_TRUE(wait_until([&] { return http_get(9527, "/runtime").status() == 200; }, kStartLimit))
      << first.report();
  const std::string written = read_text(config_folder() / "morvi.json");
  JsonPtr defaults = json_parse(written);
  ASSERT_NE(defaults, nullptr) << written;
  EXPECT_EQ(config_int(config_object(defaults.get(), "global"), "httpPort"), 9527);
  EXPECT_EQ(http_get(9527, "/status").status(), 200) << "no password in the defaults";
  // The warning follows the server's start: the server may answer before it is written.
  EXPECT_TRUE(wait_until(
      [&] { return first.err().find("CAUTION! MORVI web interface is INSECURE!") != std::string::npos; },
      10s))
      << first.err();
  // The one-time setup address sets a password from another machine; it is said at start.
  const std::regex setup(R"(http://127\.0\.0\.1:9527(/setup\?token=[0-9a-f]{32})\n)");
  const std::string said = first.err();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(said, found, setup)) << said;
  EXPECT_EQ(http_get(9527, found[1].str()).status(), 200);
  EXPECT_EQ(http_get(9527, "/setup?token=00000000000000000000000000000000").status(), 403);
  EXPECT_NE(first.out().find("web administration: http://127.0.0.1:9527/"), std::string::npos)
      << first.out();

  Peer& second = launch("second");
  EXPECT_EQ(second.wait(10s), 1);
  EXPECT_NE(second.err().find("already running"), std::string::npos) << second.err();
  EXPECT_EQ(read_text(config_folder() / "morvi.json"), written);
  EXPECT_EQ(http_get(9527, "/runtime").status(), 200) << "the first copy keeps running";
}

TEST_F(Program, StartWithItsPortTakenEndsWithAMessage) {
  configure(1, {});
  const UniqueFd taken = bound_socket(Transport::tcp, port_);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  Peer& program = launch();
  EXPECT_EQ(program.wait(kStartLimit), 1);
  EXPECT_NE(program.err().find("port " + std::to_string(port_)), std::string::npos)
      << program.err();
}

// A key file that cannot be used never turns the administration into plain HTTP: the program
// says so loudly, serves nothing on the port, keeps its channels running and keeps "sslEnable".
TEST_F(Program, BrokenTlsFilesLeaveTheAdministrationUnservedNotPlain) {
  configure(1, {clip("tls.mp4", 30).string()});
  {
    JsonPtr root = json_parse(read_text(config_folder() / "morvi.json"));
    cJSON* global = config_object(root.get(), "global");
    config_set_bool(global, "sslEnable", true);
    config_set_string(global, "sslCert", (folder_ / "cert.pem").string());
    config_set_string(global, "sslKey", (folder_ / "key.pem").string());
    std::ofstream(config_folder() / "morvi.json") << *json_print(root.get());
  }
  std::ofstream(folder_ / "cert.pem") << "-----BEGIN CERTIFICATE-----\nbroken\n";
  std::ofstream(folder_ / "key.pem") << "-----BEGIN PRIVATE KEY-----\nbroken\n";
  Peer& program = launch();
  ASSERT_TRUE(wait_until(
      [&] {
        return program.err().find("the web administration is not served") != std::string::npos;
      },
      kStartLimit))
      << program.report();
  EXPECT_NE(program.err().find("cert.pem"), std::string::npos) << program.err();
  ASSERT_TRUE(wait_until([&] { return !transcoders_of(program.pid()).empty(); }, kStartLimit))
      << "the channel runs all the same";
  EXPECT_EQ(http_get(port_, "/runtime").status(), 0) << "nothing answers in plain HTTP";
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(15s), 0) << program.report();
  JsonPtr saved = json_parse(read_text(config_folder() / "morvi.json"));
  EXPECT_TRUE(config_bool(config_object(saved.get(), "global"), "sslEnable"));
}

TEST_F(Program, ConfigurationPostMovesTheWebServerAndWritesTheAutostartEntry) {
  configure(1, {});
  Peer& program = launch();
  ASSERT_TRUE(wait_until([&] { return get("/runtime").status() == 200; }, kStartLimit))
      << program.report();
  const std::uint16_t old_port = port_;
  JsonPtr document = json_parse(get("/config").body);
  port_ = free_tcp_port();
  config_set_int(config_object(document.get(), "global"), "httpPort", port_);
  config_set_bool(config_object(document.get(), "global"), "autoRun", true);
  EXPECT_EQ(http_post(old_port, "/config", *json_print(document.get()), kScript).status(), 200);
  EXPECT_TRUE(wait_until([&] { return get("/runtime").status() == 200; }, 5s));
  EXPECT_EQ(http_get(old_port, "/runtime").status(), 0);
  const std::string saved_text = read_text(config_folder() / "morvi.json");
  JsonPtr saved = json_parse(saved_text);
  EXPECT_EQ(config_int(config_object(saved.get(), "global"), "httpPort"), port_);
  // The clear password the file started with was written back as its hash at the start, and the
  // placeholder the post carried kept it.
  EXPECT_EQ(saved_text.find("\"loginPass\""), std::string::npos) << saved_text;
  EXPECT_TRUE(
      login_password_matches(config_login_hash(config_object(saved.get(), "global")), "pw"));
  const std::string entry = read_text(folder_ / "config" / "autostart" / "Vantorix.desktop");
  EXPECT_NE(entry.find("Exec=\"" + module_folder() + "/vantorix\" -quiet\n"), std::string::npos)
      << "\"autoRun\" starts the program with the session:\n"
      << entry;
}

TEST_F(Program, AdministrationNeverLocksTheOperatorOut) {
  // A hand edit left one "}" too many: the settings stay, and the operator is told where.
  configure(1, {});
  std::ofstream(config_folder() / "morvi.json", std::ios::app) << "}\n";
  Peer& program = launch();
  ASSERT_TRUE(wait_until([&] { return get("/runtime").status() == 200; }, kStartLimit))
      << program.report();
  EXPECT_EQ(http_get(port_, "/status").status(), 200);
  EXPECT_NE(http_get(port_, "/status").body.find("Login Authentication"), std::string::npos)
      << "the password was kept";
  const std::string path = (config_folder() / "morvi.json").string();
  EXPECT_TRUE(wait_until([&] { return program.err().find(path) != std::string::npos; }, 5s))
      << program.err();
  EXPECT_NE(program.err().find(", was ignored"), std::string::npos) << program.err();
  EXPECT_NE(read_text(config_folder() / "morvi_cgi.log").find(path + ": the text after"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(path + ".invalid"));

  // A port something else holds is refused with the reason, and the server stays.
  const std::uint16_t taken_port = free_tcp_port();
  const UniqueFd taken = bound_socket(Transport::tcp, taken_port);
  ASSERT_EQ(::listen(taken.get(), 1), 0);
  JsonPtr document = json_parse(get("/config").body);
  config_set_int(config_object(document.get(), "global"), "httpPort", taken_port);
  const Reply refused = http_post(port_, "/config", *json_print(document.get()), kScript);
  EXPECT_EQ(refused.status(), 409);
  EXPECT_NE(refused.body.find("already in use"), std::string::npos) << refused.body;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(get("/runtime").status(), 200);
  JsonPtr saved = json_parse(read_text(config_folder() / "morvi.json"));
  EXPECT_EQ(config_int(config_object(saved.get(), "global"), "httpPort"), port_);

  // A client that stalls in the middle of a POST holds nobody else's request, the login neither.
  UniqueFd stalled = connect_local(port_);
  ASSERT_TRUE(send_text(stalled.get(),
                        "POST /config HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer pw\r\n"
                        "Content-Length: 100\r\n\r\n{\"glo"));
  std::this_thread::sleep_for(200ms);
  const Reply login = http_post(port_, "/login", "auth=pw");
  EXPECT_EQ(login.status(), 301);
  EXPECT_TRUE(login.header("Set-Cookie").starts_with("vx_session=")) << login.head;
}

TEST_F(Program, ChannelRunsAtLaunchComesBackAfterAKillAndStopsOnSigterm) {
  configure(1, {clip("long.mp4", 30).string()});
  Peer& program = launch();
  const std::regex progress(R"(\d\d:\d\d:\d\d   \d+fps@\d+Kbps)");
  ASSERT_TRUE(
      wait_until([&] { return std::regex_match(channel_status(0).second, progress); }, kStartLimit))
      << channel_status(0).second << program.report();
  const std::set<pid_t> before = transcoders_of(program.pid());
  ASSERT_EQ(before.size(), 1U);

  ::kill(*before.begin(), SIGKILL);
  ASSERT_TRUE(wait_until(
      [&] {
        const std::set<pid_t> now = transcoders_of(program.pid());
        return now.size() == 1 && *now.begin() != *before.begin();
      },
      kStartLimit))
      << "restarted one second after it ended";
  EXPECT_TRUE(wait_for_state(0, "running"));

  const std::set<pid_t> running = transcoders_of(program.pid());
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(15s), 0) << program.report();
  for (const pid_t pid : running)
    EXPECT_FALSE(process_exists(pid)) << pid;
  EXPECT_TRUE(saved_enable(0)) << "a channel running at exit starts again next time";
}

TEST_F(Program, WithoutAutoRestartAKilledChannelStaysIdleAndAStopCancelsAPendingRestart) {
  const fs::path media = clip("long.mp4", 30);
  for (const int auto_restart : {0, 3}) {
    SCOPED_TRACE(auto_restart);
    configure(auto_restart, {media.string()});
    Peer& program = launch("run" + std::to_string(auto_restart));
    ASSERT_TRUE(wait_for_state(0, "running")) << program.report();
    ASSERT_TRUE(wait_until([&] { return transcoders_of(program.pid()).size() == 1; }, 5s));
    ::kill(*transcoders_of(program.pid()).begin(), SIGKILL);
    ASSERT_TRUE(wait_for_state(0, "idle", 5s));
    if (auto_restart != 0) {
      EXPECT_EQ(get("/channel1?stop").status(), 200);
    }
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(channel_status(0).first, "idle");
    EXPECT_TRUE(transcoders_of(program.pid()).empty());
    EXPECT_EQ(saved_enable(0), auto_restart == 0);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(15s), 0);
  }
}

TEST_F(Program, ALiveSourceThatDropsShowsNoSignalAndComesBack) {
  const std::uint16_t feed = free_udp_ports(1);
  std::unique_ptr<Peer> camera = start_live_udp_sender(folder_, feed, "camera");
  configure(1, {"udp://127.0.0.1:" + std::to_string(feed)}, 0, "default");
  Peer& program = launch();
  ASSERT_TRUE(wait_for_state(0, "running")) << program.report();
  ASSERT_TRUE(wait_until([&] { return transcoders_of(program.pid()).size() == 1; }, 5s));
  const pid_t transcoder = *transcoders_of(program.pid()).begin();

  camera.reset();  // the feed drops; the output goes on with the test picture
  EXPECT_TRUE(wait_until([&] { return channel_status(0).second == "NO SIGNAL"; }, 15s))
      << channel_status(0).second;
  EXPECT_EQ(channel_status(0).first, "stopping");
  camera = start_live_udp_sender(folder_, feed, "camera-again");
  EXPECT_TRUE(wait_until([&] { return channel_status(0).first == "running"; }, 30s))
      << channel_status(0).second;
  EXPECT_EQ(transcoders_of(program.pid()), std::set<pid_t>{transcoder})
      << "the same transcoder carried the channel through";
}

// A channel with a standby source and no slate: the status names the standby while it is on air,
// the metrics say which input is on air and why it switched, and the primary takes the air back
// in the same transcoder.
TEST_F(Program, AStandbySourceTakesTheAirWhenThePrimaryDropsAndTheStatusNamesIt) {
  const std::uint16_t feed = free_udp_ports(1);
  const std::uint16_t backup = free_udp_ports(1);
  std::unique_ptr<Peer> camera = start_live_udp_sender(folder_, feed, "camera");
  std::unique_ptr<Peer> spare = start_live_udp_sender(folder_, backup, "spare");
  configure(1, {"udp://127.0.0.1:" + std::to_string(feed)}, 1);
  {
    JsonPtr root = json_parse(read_text(config_folder() / "morvi.json"));
    cJSON* input = config_object(cJSON_GetArrayItem(config_array(root.get(), "channels"), 0), "input");
    cJSON* standby = cJSON_AddArrayToObject(input, "standby");
    cJSON* source = cJSON_CreateObject();
    config_set_string(source, "url", "udp://127.0.0.1:" + std::to_string(backup));
    config_set_string(source, "format", "udp");
    cJSON_AddItemToArray(standby, source);
    std::ofstream(config_folder() / "morvi.json") << *json_print(root.get());
  }
  Peer& program = launch();
  ASSERT_TRUE(wait_for_state(0, "running")) << program.report();
  ASSERT_TRUE(wait_until([&] { return transcoders_of(program.pid()).size() == 1; }, 5s));
  const pid_t transcoder = *transcoders_of(program.pid()).begin();
  const auto metrics = [&] { return http_get(port_, "/metrics", "Authorization: Bearer pw\r\n").body; };
  EXPECT_TRUE(wait_until(
      [&] {
        return metrics().find("vantorix_channel_input{channel=\"1\",input=\"primary\"} 1") !=
               std::string::npos;
      },
      15s))
      << metrics();

  camera.reset();
  EXPECT_TRUE(wait_until([&] { return channel_status(0).second == "STANDBY 1"; }, 15s))
      << channel_status(0).second;
  const std::string scraped = metrics();
  EXPECT_NE(scraped.find("vantorix_channel_input{channel=\"1\",input=\"standby1\"} 1"),
            std::string::npos)
      << scraped;
  EXPECT_NE(scraped.find("vantorix_channel_input_switches_total{channel=\"1\",reason=\"timeout\"} 1"),
            std::string::npos)
      << scraped;
  camera = start_live_udp_sender(folder_, feed, "camera-again");
  EXPECT_TRUE(wait_until([&] { return channel_status(0).first == "running"; }, 30s))
      << channel_status(0).second;
  EXPECT_NE(channel_status(0).second, "STANDBY 1");
  EXPECT_EQ(transcoders_of(program.pid()), std::set<pid_t>{transcoder})
      << "the same transcoder carried the channel through";
  const std::string log = read_text(config_folder() / "log" / "morv_001.log");
  EXPECT_NE(log.find("primary timed out, switching to standby 1"), std::string::npos) << log;
  EXPECT_NE(log.find("primary good for 1 s, switching back from standby 1"), std::string::npos);
}

TEST_F(Program, FolderChannelPlaysEveryClipThenStops) {
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
    clip("folder/" + std::string(name), 2);
  configure(0, {(folder_ / "media" / "folder").string()});
  Peer& program = launch();
  std::vector<std::string> played;
  wait_until(
      [&] {
        const auto [state, text] = channel_status(0);
        if (state == "running" && !text.empty() && text != "RUNNING" &&
            (played.empty() || played.back() != text)) {
          played.push_back(text);
        }
        return played.size() == 3 && state == "idle";
      },
      40s);
  EXPECT_EQ(played, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"})) << program.report();
  EXPECT_EQ(channel_status(0).first, "idle");
  EXPECT_TRUE(saved_enable(0));
}

// A virtual display of its own for the window: Xvfb on the first free display number from 90.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const fs::path& folder) {
    for (int number = 90; number < 140; ++number) {
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      if (fs::exists(lock) || fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      name_ = ":" + std::to_string(number);
      ::setenv("DISPLAY", name_.c_str(), 1);
      // -noreset: the server does not start over each time its last client leaves, which
      // would refuse the next client (the window manager, the program) for a moment.
      server_ = std::make_unique<Peer>(
          std::vector<std::string>{"Xvfb", name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                   "-noreset"},
          folder / "xvfb.out", folder / "xvfb.err");
      // Ready once a client is answered.
      if (wait_until([&] { return answers(folder); }, 10s)) return;
      server_.reset();
    }
    name_.clear();
  }
  ~VirtualDisplay() {
    if (server_) {
      server_->signal(SIGTERM);
      server_->wait(5s);
    }
  }
  const std::string& name() const { return name_; }

 private:
  bool answers(const fs::path& folder) const {
    Peer probe({"xdotool", "getdisplaygeometry"}, folder / "probe.out", folder / "probe.err");
    return probe.wait(5s) == 0;
  }

  std::string name_;
  std::unique_ptr<Peer> server_;
};

// What xdotool printed (its standard output), or nullopt when it failed.
std::optional<std::string> xdotool(const fs::path& folder, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  Peer tool(arguments, folder / "xdotool.out", folder / "xdotool.err");
  if (tool.wait(10s) != 0) return std::nullopt;
  return tool.out();
}

// Openbox on the display in DISPLAY: a desktop that minimises, restores and stacks windows as
// the operator's does, and has no tray. Ready once it answers for its desktops.
class WindowManager {
 public:
  explicit WindowManager(const fs::path& folder)
      : server_({"openbox", "--sm-disable"}, folder / "openbox.out", folder / "openbox.err") {
    ready_ = wait_until([&] { return xdotool(folder, {"get_num_desktops"}).has_value(); }, 10s);
  }
  ~WindowManager() {
    server_.signal(SIGTERM);
    server_.wait(5s);
  }
  bool ready() const { return ready_; }

 private:
  Peer server_;
  bool ready_ = false;
};

// The first window id in what xdotool printed.
std::string first_window(const std::optional<std::string>& found) {
  return found ? found->substr(0, found->find('\n')) : std::string();
}

TEST_F(Program, WindowOnAVirtualDisplay) {
  if (!find_program("Xvfb") || !find_program("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
  // Channel 2 starts at launch; channel 1 waits for the operator. No password: the security
  // warning opens at start.
  configure(0, {clip("first.mp4", 60).string(), clip("second.mp4", 60).string()});
  JsonPtr document = json_parse(read_text(config_folder() / "morvi.json"));
  config_set_string(config_object(document.get(), "global"), "loginPass", "");
  config_set_bool(cJSON_GetArrayItem(config_array(document.get(), "channels"), 0), "enable", false);
  std::ofstream(config_folder() / "morvi.json") << *json_print(document.get());

  VirtualDisplay display(folder_);
  ASSERT_FALSE(display.name().empty()) << "no free display for Xvfb";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  std::unique_ptr<WindowManager> desktop;
  if (find_program("openbox")) desktop = std::make_unique<WindowManager>(folder_);
  ASSERT_TRUE(!desktop || desktop->ready()) << read_text(folder_ / "openbox.err");
  Peer& program = launch("window", false);
  const auto visible_window = [&](const std::string& title) {
    return xdotool(folder_, {"search", "--onlyvisible", "--name", "^" + title + "$"});
  };
  ASSERT_TRUE(wait_until(
      [&] { return visible_window("Vantorix") && visible_window("Web Security Warning"); },
      kStartLimit))
      << program.report();
  EXPECT_TRUE(wait_for_state(1, "running")) << "started while the warning is open";
  // The warning comes up over the window, where the operator sees it.
  const std::string warning = first_window(visible_window("Web Security Warning"));
  if (desktop) {
    EXPECT_TRUE(wait_until(
        [&] { return first_window(xdotool(folder_, {"getactivewindow"})) == warning; }, 5s))
        << "active: " << first_window(xdotool(folder_, {"getactivewindow"}));
  }

  const std::string id = first_window(visible_window("Vantorix"));
  ASSERT_TRUE(xdotool(folder_, {"windowfocus", "--sync", id}));
  ASSERT_TRUE(xdotool(folder_, {"key", "alt+s"}));
  EXPECT_TRUE(wait_for_state(0, "running")) << program.report();
  EXPECT_TRUE(wait_until([&] { return saved_enable(0); }, 5s));
  ASSERT_TRUE(xdotool(folder_, {"key", "alt+t"}));
  EXPECT_TRUE(wait_for_state(0, "idle")) << program.report();
  EXPECT_FALSE(saved_enable(0));

  // Taken off the screen, then a second start shows it again.
  ASSERT_TRUE(xdotool(folder_, {"windowunmap", "--sync", id}));
  ASSERT_FALSE(visible_window("Vantorix"));
  Peer& second = launch("second", false);
  EXPECT_EQ(second.wait(10s), 0) << second.report();
  EXPECT_TRUE(wait_until([&] { return visible_window("Vantorix").has_value(); }, 10s));

  const std::set<pid_t> running = transcoders_of(program.pid());
  EXPECT_EQ(running.size(), 1U);
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(15s), 0) << program.report();
  for (const pid_t pid : running)
    EXPECT_FALSE(process_exists(pid)) << pid;
}

// Where the desktop has no tray, -quiet leaves the window minimised in the task bar. Restored by
// the desktop, it asks for the password before anything of it shows, and goes back down when the
// prompt is cancelled; Ctrl+Q asks before it stops the running channel.
TEST_F(Program, WithoutATrayTheWindowWaitsBehindThePasswordAndExitAsksFirst) {
  if (!find_program("Xvfb") || !find_program("xdotool") || !find_program("openbox")) {
    GTEST_SKIP() << "no Xvfb, xdotool or openbox";
  }
  configure(0, {clip("locked.mp4", 60).string()});
  VirtualDisplay display(folder_);
  ASSERT_FALSE(display.name().empty()) << "no free display for Xvfb";
  ::setenv("DISPLAY", display.name().c_str(), 1);
  WindowManager desktop(folder_);
  ASSERT_TRUE(desktop.ready()) << read_text(folder_ / "openbox.err");
  Peer& program = launch("locked", true);
  // By its title; the main window also by its class, since Qt's hidden leader window shares
  // the title.
  const auto window_named = [&](const std::string& title, bool visible) {
    std::vector<std::string> search{"search", "--all", "--name"};
    if (title == "Vantorix") search.push_back("--class");
    if (visible) search.push_back("--onlyvisible");
    search.push_back("^" + title + "$");
    return first_window(xdotool(folder_, search));
  };
  ASSERT_TRUE(wait_for_state(0, "running")) << program.report();
  std::string id;
  ASSERT_TRUE(wait_until([&] { return !(id = window_named("Vantorix", false)).empty(); }, 10s))
      << program.report();
  EXPECT_TRUE(window_named("Vantorix", true).empty()) << "minimised";

  // Restored through the desktop: the prompt; Escape puts the window back down.
  const auto restore_to_prompt = [&] {
    EXPECT_TRUE(xdotool(folder_, {"windowactivate", id}));
    std::string prompt;
    EXPECT_TRUE(wait_until(
        [&] { return !(prompt = window_named("Password Required", true)).empty(); }, 10s))
        << program.report();
    EXPECT_TRUE(xdotool(folder_, {"windowactivate", "--sync", prompt}));
  };
  restore_to_prompt();
  ASSERT_TRUE(xdotool(folder_, {"key", "Escape"}));
  EXPECT_TRUE(wait_until([&] { return window_named("Vantorix", true).empty(); }, 10s));
  EXPECT_TRUE(window_named("Password Required", true).empty());

  restore_to_prompt();
  ASSERT_TRUE(xdotool(folder_, {"type", "pw"}));
  ASSERT_TRUE(xdotool(folder_, {"key", "Return"}));
  EXPECT_TRUE(wait_until([&] { return window_named("Password Required", true).empty(); }, 10s));
  EXPECT_TRUE(wait_until([&] { return !window_named("Vantorix", true).empty(); }, 5s))
      << program.report();

  // Ctrl+Q asks while the channel runs; No keeps everything running, Yes ends it all.
  const auto ask_to_exit = [&] {
    EXPECT_TRUE(xdotool(folder_, {"windowactivate", "--sync", id}));
    EXPECT_TRUE(xdotool(folder_, {"key", "ctrl+q"}));
    EXPECT_TRUE(wait_until([&] { return !window_named("Exit Vantorix", true).empty(); }, 10s))
        << program.report();
  };
  ask_to_exit();
  ASSERT_TRUE(xdotool(folder_, {"key", "Escape"}));
  EXPECT_TRUE(wait_until([&] { return window_named("Exit Vantorix", true).empty(); }, 10s));
  EXPECT_TRUE(program.running());
  EXPECT_EQ(channel_status(0).first, "running");
  const std::set<pid_t> running = transcoders_of(program.pid());
  EXPECT_EQ(running.size(), 1U);

  ask_to_exit();
  ASSERT_TRUE(xdotool(folder_, {"key", "alt+y"}));
  EXPECT_EQ(program.wait(15s), 0) << program.report();
  for (const pid_t pid : running)
    EXPECT_FALSE(process_exists(pid)) << pid;
}

// Debian's Prometheus scrapes the program with the password as its bearer token and finds the
// running channel's frame rate and state through its own query API.
// A running channel shows a live picture, renewed while its clip moves on, and its seconds pile
// up in its history; once stopped, the picture is gone and the history says so.
TEST_F(Program, ARunningChannelHasALiveThumbnailAndAHistory) {
  configure(0, {clip("moving.mp4", 60).string()});
  Peer& program = launch();
  ASSERT_TRUE(wait_for_state(0, "running")) << program.report();
  Reply first;
  ASSERT_TRUE(wait_until([&] { return (first = get("/thumbnails/1.jpg")).status() == 200; }, 15s))
      << first.head << program.report();
  EXPECT_EQ(first.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(first.header("Cache-Control"), "private, no-cache");
  const std::string tag = first.header("ETag");
  EXPECT_EQ(http_get(port_, "/thumbnails/1.jpg", std::string(kScript) + "If-None-Match: " + tag + "\r\n")
                .status(),
            304);
  std::ofstream(folder_ / "first.jpg", std::ios::binary) << first.body;
  Peer probe({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width", "-of", "csv=p=0",
              (folder_ / "first.jpg").string()},
             folder_ / "probe.out", folder_ / "probe.err");
  EXPECT_EQ(probe.wait(30s), 0) << probe.err();
  EXPECT_EQ(probe.out(), "mjpeg,320\n") << "a JPEG 320 pixels wide";
  Reply later;
  EXPECT_TRUE(wait_until(
      [&] {
        later = get("/thumbnails/1.jpg");
        return later.status() == 200 && later.header("ETag") != tag && later.body != first.body;
      },
      10s))
      << "a new picture of the moving clip";

  const auto history_length = [&] {
    JsonPtr history = json_parse(get("/history/1").body);
    EXPECT_EQ(config_int(history.get(), "interval"), 1);
    return cJSON_GetArraySize(config_array(history.get(), "state"));
  };
  const int before = history_length();
  std::this_thread::sleep_for(4s);
  const int after = history_length();
  EXPECT_GE(after - before, 3) << "one sample a second";
  EXPECT_LE(after - before, 5) << "one sample a second";

  ASSERT_EQ(get("/channel1?stop").status(), 200);
  ASSERT_TRUE(wait_for_state(0, "idle")) << program.report();
  EXPECT_EQ(get("/thumbnails/1.jpg").status(), 404) << "a stopped channel has no picture";
  std::this_thread::sleep_for(1500ms);
  JsonPtr history = json_parse(get("/history/1").body);
  const cJSON* states = config_array(history.get(), "state");
  ASSERT_GT(cJSON_GetArraySize(states), 0);
  EXPECT_STREQ(cJSON_GetArrayItem(states, cJSON_GetArraySize(states) - 1)->valuestring, "idle");
  EXPECT_TRUE(cJSON_IsNull(cJSON_GetArrayItem(config_array(history.get(), "fps"),
                                              cJSON_GetArraySize(states) - 1)));
}

TEST_F(Program, PrometheusScrapesTheRunningChannel) {
  if (!find_program("prometheus")) GTEST_SKIP() << "no prometheus here";
  configure(0, {clip("scraped.mp4", 60).string()});
  Peer& program = launch();
  ASSERT_TRUE(wait_for_state(0, "running")) << program.report();

  const std::uint16_t query_port = free_tcp_port();
  std::ofstream(folder_ / "prometheus.yml")
      << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
      << "scrape_configs:\n  - job_name: vantorix\n    authorization:\n      credentials: pw\n"
      << "    static_configs:\n      - targets: ['127.0.0.1:" << port_ << "']\n";
  Peer prometheus({"prometheus", "--config.file=" + (folder_ / "prometheus.yml").string(),
                   "--storage.tsdb.path=" + (folder_ / "tsdb").string(),
                   "--web.listen-address=127.0.0.1:" + std::to_string(query_port)},
                  folder_ / "prometheus.out", folder_ / "prometheus.err");
  // The value of the first series of the query whose labels hold every `wanted` text.
  const auto queried = [&](const std::string& query, const std::vector<std::string>& wanted) {
    JsonPtr answer = json_parse(http_get(query_port, "/api/v1/query?query=" + query).body);
    const cJSON* series = config_array(config_object(answer.get(), "data"), "result");
    for (const cJSON* entry = series != nullptr ? series->child : nullptr; entry != nullptr;
         entry = entry->next) {
      const std::string labels = *json_print_unformatted(config_object(entry, "metric"));
      bool all = true;
      for (const std::string& text : wanted)
        all = all && labels.find(text) != std::string::npos;
      const cJSON* value = cJSON_GetArrayItem(config_array(entry, "value"), 1);
      if (all && cJSON_IsString(value)) return std::string(value->valuestring);
    }
    return std::string();
  };
  std::string fps;
  EXPECT_TRUE(wait_until(
      [&] {
        fps = queried("vantorix_channel_frames_per_second", {R"("channel":"1")"});
        return !fps.empty() && fps != "0";
      },
      30s))
      << fps << prometheus.report();
  EXPECT_EQ(queried("vantorix_channel_state", {R"("channel":"1")", R"("state":"running")"}), "1");
  EXPECT_EQ(queried("up", {R"("job":"vantorix")"}), "1") << "the scrape itself succeeded";
  // With figures in it, the exposition still passes Prometheus's own checker.
  if (!find_program("promtool")) return;
  std::ofstream(folder_ / "scraped.txt")
      << http_get(port_, "/metrics", "Authorization: Bearer pw\r\n").body;
  Peer promtool(
      {"sh", "-c", "promtool check metrics < '" + (folder_ / "scraped.txt").string() + "'"},
      folder_ / "promtool.out", folder_ / "promtool.err");
  EXPECT_EQ(promtool.wait(30s), 0) << promtool.out() << promtool.err();
}

}  // namespace
}  // namespace vx
