#include "engine/engine.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/channel_figures.h"
#include "engine/channel_log.h"
#include "engine/channel_status.h"
#include "engine/command_line.h"
#include "engine/engine_clock.h"
#include "platform/host.h"
#include "tests/support/peers.h"
#include "vocabulary/transcoder_protocol.h"

namespace vx {
namespace {

using testing_support::process_exists;
using testing_support::read_text;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::atomic<std::int64_t> fake_now{1'000'000};
std::int64_t fake_clock() {
  return fake_now.load();
}

int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::fresh_test_folder("vx-engine");
    fs::create_directories(folder_ / "bin");
    fs::create_directories(folder_ / "log");
    fs::create_symlink(fs::path(module_folder()) / "vx_fake_transcoder",
                       folder_ / "bin" / std::string(kTranscoderFileName));
    settings_.transcoder_folder = (folder_ / "bin").string();
    settings_.log_folder = (folder_ / "log").string();
    settings_.log_level = 32;
  }

  void TearDown() override {
    engine_shutdown();
    engine_set_clock(nullptr);
    fs::remove_all(folder_);
  }

  void init() { ASSERT_EQ(engine_init(settings_), 0); }

  void write_ytdlp(const std::string& body) {
    const fs::path script = folder_ / "bin" / "yt-dlp";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  // A one-input, one-output start whose fake transcoder follows the script.
  static StartRequest scripted(const std::string& script, const std::string& url = "/m/clip.mp4") {
    StartRequest request;
    EngineSource source;
    source.kind = FormatId::file;
    source.url = url;
    source.input_options = "\"--script=" + script + "\" ";
    request.sources.push_back(source);
    EngineTarget target;
    target.format = FormatId::udp;
    target.url = "udp://127.0.0.1:1234";
    target.video.enable = true;
    target.video.codec = kCodecH264;
    target.audio.enable = true;
    target.audio.codec = 8;
    request.groups.push_back(TargetGroup{target});
    return request;
  }

  static bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      engine_poll_slots();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static bool poll_until_idle(int slot, std::chrono::milliseconds limit = 5s) {
    return poll_until([slot] { return engine_get_state(slot) == ChannelState::idle; }, limit);
  }

  std::string log_of(int slot) const {
    char name[32];
    std::snprintf(name, sizeof name, "morv_%03d.log", slot + 1);
    return read_text(folder_ / "log" / name);
  }

  fs::path folder_;
  EngineSettings settings_;
};

TEST_F(Engine, InitNeedsTheTranscoderAndFfmpeg) {
  EngineSettings missing = settings_;
  missing.transcoder_folder = (folder_ / "nowhere").string();
  EXPECT_EQ(engine_init(missing), kErrorTranscoderMissing);
  EXPECT_FALSE(engine_is_initialised());

  ::setenv("MORVI_FFMPEG", (folder_ / "no-ffmpeg").c_str(), 1);
  EXPECT_EQ(engine_init(settings_), kErrorFfmpegMissing);
  ::setenv("MORVI_FFMPEG", "/bin/true", 1);
  EXPECT_EQ(engine_init(settings_), 0);
  ::unsetenv("MORVI_FFMPEG");
  EXPECT_EQ(engine_init(missing), 0);  // already initialised: nothing changes
  EXPECT_STREQ(version_text(), "6.5.7.1d");
}

TEST_F(Engine, StartsDeliversTheLineAndNoticesTheEnd) {
  EXPECT_EQ(engine_start_channel(0, scripted("exit 0")), kErrorNotInitialised);
  init();
  ASSERT_EQ(engine_start_channel(4, scripted("echo-line|print frame=1 fps=25 time=00:00:03.00 "
                                             "bitrate=900.0kbits/s\\r|exit 3")),
            0);
  EXPECT_EQ(engine_get_state(4), ChannelState::running);
  EXPECT_EQ(engine_get_time(4), -1);
  ASSERT_TRUE(poll_until_idle(4));
  EXPECT_EQ(engine_get_exit_code(4), 3u);
  EXPECT_EQ(engine_get_time(4), 3);
  EXPECT_EQ(engine_get_fps(4), 25);
  EXPECT_EQ(engine_get_bitrate(4), 900);

  const std::string log = log_of(4);
  EXPECT_NE(log.find("] morv_linux_16ch_v6.5.7.1d start transcoding\n"), std::string::npos) << log;
  // The logged argument line is the one the transcoder echoed back.
  const std::size_t logged = log.find("-v 32 \"--script=");
  ASSERT_NE(logged, std::string::npos) << log;
  const std::string line = log.substr(logged, log.find('\n', logged) - logged);
  EXPECT_NE(log.find(line + "\n", logged + line.size()), std::string::npos) << log;
  EXPECT_NE(log.find("] transcoding stopped (0x00000003)\n"), std::string::npos) << log;
}

TEST_F(Engine, LoggedLineShowsNoUrlCredentials) {
  init();
  StartRequest request = scripted("exit 0", "rtmp://op:secret@127.0.0.1/live/stream key");
  request.groups[0][0].url = "udp://127.0.0.1:1234\n[2026/01/01 00:00:00] forged";
  ASSERT_EQ(engine_start_channel(6, request), 0);
  ASSERT_TRUE(poll_until_idle(6));
  const std::string log = log_of(6);
  EXPECT_NE(log.find(" -i \"rtmp://127.0.0.1/live/stream key\" "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_NE(log.find("udp://127.0.0.1:1234\\x0a[2026/01/01"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n[2026/01/01"), std::string::npos) << log;
}

TEST_F(Engine, RefusesBusyAndUnknownSlots) {
  init();
  ASSERT_EQ(engine_start_channel(5, scripted("hang")), 0);
  EXPECT_EQ(engine_start_channel(5, scripted("hang")), kErrorSlotBusy);
  EXPECT_NE(log_of(5).find("] error -3\n"), std::string::npos);
  EXPECT_EQ(engine_start_channel(40, scripted("hang")), kErrorBadSlot);
  EXPECT_NE(read_text(folder_ / "log" / "morv_041.log").find("] error -2\n"), std::string::npos);
  EXPECT_EQ(engine_start_channel(-1, scripted("hang")), kErrorBadSlot);

  StartRequest bad = scripted("hang");
  bad.sources[0].url.clear();
  EXPECT_EQ(engine_start_channel(6, bad), kErrorEmptySourceUrl);
  EXPECT_EQ(engine_get_state(6), ChannelState::idle);
  EXPECT_NE(log_of(6).find("] error -7\n"), std::string::npos);
}

TEST_F(Engine, OrderlyStopThenForcedStop) {
  init();
  ASSERT_EQ(engine_start_channel(1, scripted("print ready\\n|ignore-int|hang")), 0);
  ASSERT_TRUE(poll_until([] { return engine_slot(1)->last_output_time != 0; }));
  const pid_t pid = engine_slot(1)->pid;
  engine_stop_channel(1, StopMode::orderly);
  EXPECT_EQ(engine_get_state(1), ChannelState::stopping);
  EXPECT_FALSE(poll_until_idle(1, 300ms));  // it ignores the request
  engine_stop_channel(1, StopMode::kill);
  ASSERT_TRUE(poll_until_idle(1));
  EXPECT_EQ(engine_get_exit_code(1), 0x80u + SIGKILL);
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped: no zombie
  const std::string log = log_of(1);
  EXPECT_NE(log.find("] stop transcoding\n"), std::string::npos);
  EXPECT_NE(log.find("] stop transcoding forcedly\n"), std::string::npos);

  ASSERT_EQ(engine_start_channel(2, scripted("print ready\\n|hang")), 0);
  ASSERT_TRUE(poll_until([] { return engine_slot(2)->last_output_time != 0; }));
  engine_stop_channel(2, StopMode::orderly);
  ASSERT_TRUE(poll_until_idle(2));
  EXPECT_EQ(engine_get_exit_code(2), 255u);
}

TEST_F(Engine, ForcedStopTakesTheWholeProcessGroup) {
  init();
  ASSERT_EQ(engine_start_channel(3, scripted("grandchild|hang")), 0);
  ASSERT_TRUE(poll_until([] { return engine_slot(3)->last_output_time != 0; }));
  const std::string log = log_of(3);
  const std::size_t at = log.find("grandchild ");
  ASSERT_NE(at, std::string::npos);
  const pid_t grandchild = std::atoi(log.c_str() + at + 11);
  ASSERT_TRUE(process_exists(grandchild));
  engine_stop_channel(3, StopMode::kill);
  ASSERT_TRUE(poll_until_idle(3));
  // The grandchild is not ours to reap; it is gone once init has collected it.
  EXPECT_TRUE(poll_until([grandchild] { return !process_exists(grandchild); }));
}

TEST_F(Engine, FailureTextsStopAndSwitchTextsChangeState) {
  init();
  ASSERT_EQ(engine_start_channel(
                7, scripted("print primary input timed out, switching to secondary input\\n|"
                            "sleep 200|print primary input available again, switching back\\n|"
                            "sleep 200|print output video frame freezing\\n|hang")),
            0);
  ASSERT_TRUE(poll_until([] { return engine_get_state(7) == ChannelState::no_signal; }));
  ASSERT_TRUE(poll_until([] { return engine_get_state(7) == ChannelState::running; }));
  ASSERT_TRUE(poll_until_idle(7));  // stopped by SIGINT after the freezing text
  EXPECT_EQ(engine_get_exit_code(7), 255u);
  EXPECT_NE(log_of(7).find("] stop transcoding\n"), std::string::npos);
}

TEST_F(Engine, RelayedTargetsLastAsLongAsTheirProcess) {
  init();
  // A line left unfinished by an earlier process must not swallow the new one's first report.
  engine_slot(6)->unfinished_line = "morvi-transcoder: targ";
  ASSERT_EQ(
      engine_start_channel(
          6, scripted("print morvi-transcoder: target 2 relayed (udp://127.0.0.1:1234)\\n|hang")),
      0);
  const std::vector<RelayedTarget> relayed = {{2, TargetState::on_air}};
  ASSERT_TRUE(poll_until([&] { return channel_target_states(6) == relayed; }));
  engine_stop_channel(6, StopMode::kill);
  ASSERT_TRUE(poll_until_idle(6));
  EXPECT_TRUE(channel_target_states(6).empty());
}

TEST_F(Engine, FiguresFollowTheTranscoderAndViewerReportsStayOutOfTheLog) {
  engine_set_clock(&fake_clock);
  init();
  EXPECT_FALSE(engine_channel_figures(12).last_exit_code);
  EXPECT_FALSE(engine_channel_figures(12).seconds_since_start);
  // The last report comes in two pieces, as a read may cut it; a malformed one is no report.
  ASSERT_EQ(engine_start_channel(
                12, scripted("print morvi-transcoder: target 1 viewers 0\\n"
                             "morvi-transcoder: target 3 viewers 2\\n|"
                             "print primary input timed out, switching to secondary input\\n|"
                             "sleep 300|print primary input available again, switching back\\n"
                             "morvi-transcoder: target 3 viewers x\\nmorvi-transcoder: target 3 "
                             "vie|sleep 100|print wers 5\\n|sleep 300|exit 4")),
            0);
  fake_now += 7;
  EXPECT_EQ(engine_channel_figures(12).seconds_since_start, 7);
  EXPECT_EQ(engine_channel_figures(12).starts, 1u);
  ASSERT_TRUE(poll_until([] { return engine_channel_figures(12).on_alternate_input; }));
  ChannelFigures figures = engine_channel_figures(12);
  EXPECT_EQ(figures.served_viewers[0], 0);
  EXPECT_EQ(figures.served_viewers[1], std::nullopt);
  EXPECT_EQ(figures.served_viewers[2], 2);
  ASSERT_TRUE(poll_until([] { return !engine_channel_figures(12).on_alternate_input; }));
  ASSERT_TRUE(poll_until([] { return engine_channel_figures(12).served_viewers[2] == 5; }));
  ASSERT_TRUE(poll_until_idle(12));

  figures = engine_channel_figures(12);
  EXPECT_EQ(figures.starts, 1u);
  EXPECT_EQ(figures.ends, 1u);
  EXPECT_EQ(figures.last_exit_code, 4u);
  EXPECT_EQ(figures.served_viewers[0], std::nullopt);  // gone with the process
  EXPECT_GT(engine_program_figures().resident_bytes, 0u);
  // What the transcoder printed: after the logged line that carries the script.
  const std::string whole_log = log_of(12);
  const std::string log = whole_log.substr(whole_log.find('\n', whole_log.find("--script=")));
  // The transcoder's own lines are time-stamped, each on a line of its own.
  EXPECT_NE(log.find("] primary input timed out, switching to secondary input\n["),
            std::string::npos)
      << log;
  const std::size_t malformed = log.find("] morvi-transcoder: target 3 viewers x\n[");
  EXPECT_NE(malformed, std::string::npos) << log;
  EXPECT_EQ(log.find("morvi-transcoder:"), malformed + 2) << log;  // no other report logged
  EXPECT_EQ(log.rfind("morvi-transcoder:"), malformed + 2) << log;
}

// A failover line's inputs are the slot's figures while it runs; standby sources a channel cannot
// use are said once in its log, and a page's separate sound does not join a failover line.
TEST_F(Engine, FailoverInputsAreFiguresAndLeftOutStandbySourcesAreLogged) {
  init();
  StartRequest request = scripted("hang", "udp://127.0.0.1:5999");
  EngineSource standby;
  standby.kind = FormatId::udp;
  standby.url = "udp://127.0.0.1:5998";
  request.standby = {standby, standby};
  ASSERT_EQ(engine_start_channel(13, request), 0);
  const std::optional<ChannelFigures::Failover> failover = engine_channel_figures(13).failover;
  ASSERT_TRUE(failover);
  EXPECT_EQ(failover->standby_inputs, 2);
  EXPECT_FALSE(failover->slate);
  EXPECT_EQ(failover->input_on_air, kPrimaryInput);

  request.groups[0][0].audio.codec = kCodecCopy;
  ASSERT_EQ(engine_start_channel(14, request), 0);
  EXPECT_FALSE(engine_channel_figures(14).failover);
  const std::string log = log_of(14);
  const std::string said =
      "] the standby sources are not used: a target copies its codec "
      "instead of encoding\n";
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find(said), log.rfind(said)) << log;

  write_ytdlp("printf 'https://cdn.example/v.m3u8\\nhttps://cdn.example/a.m4a\\n'");
  request = scripted("echo-line|hang", "https://video.example/watch?v=1");
  request.sources[0].kind = FormatId::ytdlp;
  request.standby = {standby};
  ASSERT_EQ(engine_start_channel(15, request), 0);
  ASSERT_TRUE(poll_until([this] {
    return log_of(15).find(
               "-i https://cdn.example/v.m3u8 -standby -i udp://127.0.0.1:5998 "
               "-lavfi:v ") != std::string::npos;
  })) << log_of(15);
  EXPECT_EQ(log_of(15).find("a.m4a -"), std::string::npos);
  EXPECT_NE(log_of(15).find("] yt-dlp gave the sound apart; it is left out"), std::string::npos);
  for (const int slot : {13, 14, 15}) {
    engine_stop_channel(slot, StopMode::kill);
    ASSERT_TRUE(poll_until_idle(slot));
  }
  EXPECT_FALSE(engine_channel_figures(13).failover);
}

TEST_F(Engine, WatchdogKillsOnlyWhatFellSilent) {
  engine_set_clock(&fake_clock);
  init();
  ASSERT_EQ(engine_start_channel(8, scripted("hang")), 0);
  ASSERT_EQ(engine_start_channel(9, scripted("print frame=1\\n|hang")), 0);
  ASSERT_TRUE(poll_until([] { return engine_slot(9)->last_output_time != 0; }));

  fake_now += 30;
  engine_poll_slots();
  // 30 s is still allowed; without progress the channel shows no signal long before.
  EXPECT_EQ(engine_get_state(9), ChannelState::no_signal);
  fake_now += 1;
  engine_poll_slots();
  EXPECT_EQ(engine_get_state(9), ChannelState::stopping);
  EXPECT_EQ(engine_slot(9)->last_output_time, fake_now - 29);
  ASSERT_TRUE(poll_until_idle(9));
  EXPECT_NE(log_of(9).find("] channel seems to be hanging for over 30 secs, killing...\n"),
            std::string::npos);

  fake_now += 1000;
  engine_poll_slots();
  EXPECT_EQ(engine_get_state(8), ChannelState::no_signal);  // never printed: never killed
}

TEST_F(Engine, YtdlpResolvesThePageBeforeTheTranscoderStarts) {
  settings_.cookies_path = "/home/op/cookies.txt";
  init();
  write_ytdlp("echo \"$@\" > \"" + (folder_ / "ytdlp-args").string() +
              "\"\nprintf 'https://cdn.example/v.m3u8\\nhttps://cdn.example/a.m4a\\n'");
  StartRequest request = scripted("echo-line|hang", "https://op:pw@video.example/watch?v=1");
  request.sources[0].kind = FormatId::ytdlp;
  ASSERT_EQ(engine_start_channel(10, request), 0);
  EXPECT_EQ(engine_get_state(10), ChannelState::extract);
  ASSERT_TRUE(poll_until([] { return engine_get_state(10) == ChannelState::running; }));
  EXPECT_EQ(read_text(folder_ / "ytdlp-args"),
            "-q --no-warnings -g --cookies /home/op/cookies.txt -- "
            "https://op:pw@video.example/watch?v=1\n");
  ASSERT_TRUE(poll_until([this] {
    return log_of(10).find(
               "-i https://cdn.example/v.m3u8 -re -i https://cdn.example/a.m4a "
               "-c:a aac") != std::string::npos;
  }));
  const std::string log = log_of(10);
  EXPECT_NE(log.find("] extracting https://video.example/watch?v=1 using yt-dlp...\n"),
            std::string::npos);
  EXPECT_EQ(log.find("op:pw"), std::string::npos) << log;
  // A text that holds a line end gets no line end of its own; the next record still starts a
  // line.
  EXPECT_NE(log.find("] yt-dlp output: https://cdn.example/v.m3u8\nhttps://cdn.example/a.m4a\n["),
            std::string::npos)
      << log;
}

TEST_F(Engine, YtdlpFailuresReturnTheSlotToIdle) {
  init();
  StartRequest request = scripted("hang", "https://video.example/watch?v=2");
  request.sources[0].kind = FormatId::ytdlp;

  write_ytdlp("echo 'ERROR: Unsupported URL: https://video.example/watch?v=2'; exit 1");
  ASSERT_EQ(engine_start_channel(11, request), 0);
  ASSERT_TRUE(poll_until_idle(11));
  EXPECT_NE(log_of(11).find("] yt-dlp output: ERROR: Unsupported URL"), std::string::npos);
  EXPECT_EQ(log_of(11).find("-c:a aac"), std::string::npos);  // no transcoder started

  write_ytdlp("sleep 30");  // stopped while it resolves
  ASSERT_EQ(engine_start_channel(13, request), 0);
  engine_stop_channel(13, StopMode::orderly);
  EXPECT_EQ(engine_get_state(13), ChannelState::stopping);
  ASSERT_TRUE(poll_until_idle(13));
  EXPECT_EQ(engine_slot(13)->saved_request, nullptr);

  write_ytdlp("sleep 30");  // started again while it resolves: the transcoder replaces it
  ASSERT_EQ(engine_start_channel(14, request), 0);
  const pid_t resolver = engine_slot(14)->pid;
  ASSERT_EQ(engine_start_channel(14, request), 0);
  EXPECT_EQ(engine_get_state(14), ChannelState::running);
  EXPECT_FALSE(process_exists(resolver));
  EXPECT_EQ(::waitpid(resolver, nullptr, WNOHANG), -1);  // reaped

  // A page that reads like an option stays the page.
  write_ytdlp("printf '%s\\n' \"$@\" > \"" + (folder_ / "ytdlp-args").string() + "\"; exit 1");
  request.sources[0].url = "--version";
  ASSERT_EQ(engine_start_channel(15, request), 0);
  ASSERT_TRUE(poll_until_idle(15));
  EXPECT_EQ(read_text(folder_ / "ytdlp-args"), "-q\n--no-warnings\n-g\n--\n--version\n");

  write_ytdlp("exit 2");
  ASSERT_EQ(engine_start_channel(12, request), 0);
  ASSERT_TRUE(poll_until_idle(12));
  EXPECT_NE(log_of(12).find("] transcoding stopped (0x00000002)\n"), std::string::npos);
}

TEST_F(Engine, LogFailureRefusesTheStartOnlyWhenLogging) {
  std::ofstream(folder_ / "not-a-folder") << "x";
  settings_.log_folder = (folder_ / "not-a-folder").string();
  init();
  EXPECT_EQ(engine_start_channel(0, scripted("exit 0")), kErrorLogUnwritable);
  EXPECT_EQ(engine_get_state(0), ChannelState::idle);

  settings_.log_level = 0;
  ASSERT_EQ(engine_set_options(settings_), 0);
  EXPECT_EQ(engine_start_channel(0, scripted("exit 0")), 0);
  EXPECT_TRUE(poll_until_idle(0));
}

// A recording or playlist whose folder cannot be written is refused before ffmpeg runs (it would
// end at once, and the channel restart over and over), with the reason in the log and the status.
TEST_F(Engine, ATargetFolderThatCannotBeWrittenRefusesTheStartWithItsReason) {
  init();
  std::ofstream(folder_ / "not-a-folder") << "x";
  struct Case {
    FormatId format;
    std::string url;
    std::string problem;  // the start of the reason; "" when it starts
  };
  const Case cases[] = {
      {FormatId::hls, (folder_ / "made" / "deeper" / "ch1.m3u8").string(), ""},
      {FormatId::dash, (folder_ / "not-a-folder" / "ch1.mpd").string(), "cannot make the folder"},
      {FormatId::file, (folder_ / "not-a-folder" / "sub" / "ch1.mp4").string(),
       "cannot make the folder"},
      {FormatId::file, "ftp://127.0.0.1/not-a-folder/x.mp4", ""},  // not written here
      {FormatId::udp, "/not-a-folder/x", ""},
  };
  for (const Case& c : cases) {
    StartRequest request = scripted("hang");
    request.groups[0][0].format = c.format;
    request.groups[0][0].url = c.url;
    EXPECT_EQ(output_folder_problem(request).substr(0, c.problem.size()), c.problem) << c.url;
    EXPECT_EQ(output_folder_problem(request).empty(), c.problem.empty()) << c.url;
    const int code = engine_start_channel(0, request);
    if (c.problem.empty()) {
      EXPECT_EQ(code, 0) << c.url;
      EXPECT_EQ(idle_status_text(0), "IDLE") << "a start forgets an earlier refusal";
      engine_stop_channel(0, StopMode::kill);
      ASSERT_TRUE(poll_until_idle(0));
      continue;
    }
    EXPECT_EQ(code, kErrorOutputFolderUnwritable) << c.url;
    EXPECT_EQ(engine_get_state(0), ChannelState::idle);
    EXPECT_EQ(idle_status_text(0), "IDLE: " + engine_get_start_problem(0));
    EXPECT_NE(log_of(0).find("error -19: " + c.problem), std::string::npos) << log_of(0);
  }
  EXPECT_TRUE(fs::is_directory(folder_ / "made" / "deeper"));
  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directories(folder_ / "locked");
    fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    StartRequest request = scripted("hang");
    request.groups[0][0].format = FormatId::hls;
    request.groups[0][0].url = (folder_ / "locked" / "ch1.m3u8").string();
    EXPECT_EQ(engine_start_channel(1, request), kErrorOutputFolderUnwritable);
    EXPECT_NE(engine_get_start_problem(1).find("cannot write into the folder"), std::string::npos);
    fs::permissions(folder_ / "locked", fs::perms::owner_all);
  }
}

TEST_F(Engine, AffinityBindsEachSlotToItsProcessors) {
  settings_.cores_per_channel = 1;
  init();
  ASSERT_EQ(engine_start_channel(1, scripted("hang")), 0);
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(engine_slot(1)->pid, sizeof set, &set), 0);
  const int processors = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(CPU_COUNT(&set), 1);
  EXPECT_TRUE(CPU_ISSET(1 % processors, &set));
}

TEST_F(Engine, ShutdownStopsEverySlotWithinOneBudget) {
  init();
  std::vector<pid_t> pids;
  for (int slot = 0; slot < kMaxChannels; ++slot) {
    ASSERT_EQ(engine_start_channel(slot, scripted("ignore-int|print ready\\n|hang")), 0);
    pids.push_back(engine_slot(slot)->pid);
  }
  // Every one has set itself to ignore the orderly stop.
  ASSERT_TRUE(poll_until([] {
    for (int slot = 0; slot < kMaxChannels; ++slot) {
      if (engine_slot(slot)->last_output_time == 0) return false;
    }
    return true;
  }));
  const auto started = std::chrono::steady_clock::now();
  engine_shutdown();
  const auto took = std::chrono::steady_clock::now() - started;
  // About three seconds in all, not three per slot.
  EXPECT_LT(took, 10s);
  for (pid_t pid : pids)
    EXPECT_FALSE(process_exists(pid)) << pid;
  EXPECT_FALSE(engine_is_initialised());
  EXPECT_NE(log_of(15).find("] stop transcoding forcedly\n"), std::string::npos);
}

TEST_F(Engine, ManyStartsAndStopsLeakNoDescriptors) {
  init();
  // Warm up anything opened once (the clock's zone file, the log's first write).
  ASSERT_EQ(engine_start_channel(0, scripted("exit 0")), 0);
  ASSERT_TRUE(poll_until_idle(0));
  const int before = open_descriptor_count();
  for (int cycle = 0; cycle < 200; ++cycle) {
    const int slot = cycle % 4;
    ASSERT_EQ(engine_start_channel(slot, scripted(cycle % 2 ? "exit 0" : "hang")), 0);
    if (cycle % 2 == 0) engine_stop_channel(slot, StopMode::kill);
    ASSERT_TRUE(poll_until_idle(slot)) << cycle;
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

}  // namespace
}  // namespace vx
