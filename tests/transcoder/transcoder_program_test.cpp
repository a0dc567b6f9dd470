// morvi-transcoder as the engine runs it: a process fed one line on its standard input, with
// ffmpeg (real, or a script standing in for it) underneath.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/command_line.h"
#include "platform/host.h"
#include "platform/process.h"
#include "tests/support/http_client.h"
#include "tests/support/peers.h"
#include "vocabulary/transcoder_protocol.h"

namespace vx {
namespace {

using testing_support::process_exists;
using testing_support::read_text;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t first_child_of(pid_t parent) {
  std::istringstream children(read_text("/proc/" + std::to_string(parent) + "/task/" +
                                        std::to_string(parent) + "/children"));
  pid_t child = 0;
  children >> child;
  return child;
}

// The processes still in a process group (the transcoder's children stay in its group).
std::vector<pid_t> members_of_group(pid_t group) {
  std::vector<pid_t> members;
  for (const testing_support::ProcessEntry& process : testing_support::running_processes()) {
    if (process.group == group) members.push_back(process.pid);
  }
  return members;
}

class TranscoderProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::fresh_test_folder("vx-transcoder");
    // The encoder lists these runs keep stay in the test's folder.
    ::setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    if (child_.pid > 0) {
      signal_child_group(child_.pid, SIGKILL);
      std::uint32_t code = 0;
      while (!child_has_ended(child_.pid, code))
        std::this_thread::sleep_for(5ms);
    }
    ::unsetenv("MORVI_FFMPEG");
    ::unsetenv("MORVI_FROZEN_VIDEO_SECONDS");
    ::unsetenv("XDG_CACHE_HOME");
    fs::remove_all(folder_);
  }

  // A script that stands in for ffmpeg.
  void fake_ffmpeg(const std::string& body) {
    const fs::path script = folder_ / "ffmpeg";
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("MORVI_FFMPEG", script.c_str(), 1);
  }

  void start(const std::string& first_line) {
    ASSERT_EQ(spawn_child({module_folder() + "/" + std::string(kTranscoderFileName)}, child_),
              SpawnResult::started);
    const std::string line = first_line + "\n";
    // The line may be longer than a pipe holds: write it as the program takes it.
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (sent < line.size() && std::chrono::steady_clock::now() < deadline) {
      const ssize_t count = ::write(child_.input.get(), line.data() + sent, line.size() - sent);
      if (count > 0) sent += static_cast<std::size_t>(count);
      collect_output();
      if (count <= 0) std::this_thread::sleep_for(1ms);
    }
    child_.input.reset();
  }

  void collect_output() {
    char buffer[4096];
    long count;
    while ((count = read_available(child_.output.get(), buffer, sizeof buffer)) > 0) {
      output_.append(buffer, static_cast<std::size_t>(count));
    }
  }

  // The exit code (0x80 + N after signal N), or -1 when it did not end in time.
  int wait_for_end(std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::uint32_t code = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      collect_output();
      if (child_has_ended(child_.pid, code)) {
        collect_output();
        child_.pid = 0;
        return static_cast<int>(code);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  // True once no process is left in the group (a child outliving the transcoder would be).
  static bool wait_until_gone(pid_t group) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!members_of_group(group).empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = 10s,
                       std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      collect_output();
      if (output_.find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  fs::path folder_;
  ChildProcess child_;
  std::string output_;
};

TEST_F(TranscoderProgram, WrongTokenOrEmptyLineStartsNothing) {
  fake_ffmpeg("touch \"" + (folder_ / "started").string() + "\"");
  for (const std::string line : {"wrong_token -i a -f null -", "", "xoTra_6142 "}) {
    output_.clear();
    start(line);
    EXPECT_EQ(wait_for_end(), 1) << line;
    EXPECT_EQ(std::count(output_.begin(), output_.end(), '\n'), 1) << output_;
    EXPECT_EQ(output_.rfind("morvi-transcoder: ", 0), 0u) << output_;
  }
  EXPECT_FALSE(fs::exists(folder_ / "started"));
}

TEST_F(TranscoderProgram, LongLinesArriveWholeAndFfmpegsStatusIsOurs) {
  // The stand-in answers "-encoders" with nothing, so no encoder check applies.
  fake_ffmpeg("[ \"$2\" = -encoders ] && exit 1\nfor a; do echo \"arg:$a\"; done\nexit 7");
  const std::string long_text(20000, 'x');
  start("xoTra_6142 -i \"/m/a b.mp4\" -metadata title=" + long_text +
        " -filter:v \"scale=1280:720, drawtext=text='a\\\\:b'\" -f null -");
  EXPECT_EQ(wait_for_end(), 7);
  EXPECT_NE(
      output_.find("arg:-nostdin\narg:-i\narg:/m/a b.mp4\narg:-metadata\narg:title=" + long_text +
                   "\narg:-filter:v\narg:scale=1280:720, drawtext=text='a\\:b'\n"),
      std::string::npos)
      << output_.substr(0, 300);
}

// ffmpeg names its inputs and outputs with their user and password; none of them reaches the
// engine (and its log), not even a URL the pipe delivers in two pieces or one left unfinished.
TEST_F(TranscoderProgram, WhatFfmpegPrintsLosesUrlCredentials) {
  fake_ffmpeg(
      "[ \"$2\" = -encoders ] && exit 1\n"
      "printf \"Output #0, flv, to 'rtmp://op:p\"; sleep 0.3; printf \"w@h/live':\\n\"\n"
      "printf 'frame=    1 fps=0.0 time=00:00:00.04\\r'\n"
      "printf 'Input #0, rtsp, from \"rtsp://cam:secret@10.0.0.9/s\":\\n'\n"
      "printf 'last words rtmp://key@h2/x'");
  start("xoTra_6142 -i /m/a.mp4 -f null -");
  EXPECT_EQ(wait_for_end(), 0);
  for (const char* shown :
       {"Output #0, flv, to 'rtmp://h/live':\n", "frame=    1 fps=0.0 time=00:00:00.04\r",
        "from \"rtsp://10.0.0.9/s\":\n", "last words rtmp://h2/x"}) {
    EXPECT_NE(output_.find(shown), std::string::npos) << shown << " in\n" << output_;
  }
  for (const char* secret : {"op:", "pw@", "secret", "key@"}) {
    EXPECT_EQ(output_.find(secret), std::string::npos) << secret << " in\n" << output_;
  }
}

// The texts that once gave ffmpeg arguments of their own: each reaches ffmpeg as exactly one
// argument, so the file they name is never an output.
TEST_F(TranscoderProgram, ConfiguredTextsReachFfmpegAsOneArgumentEach) {
  fake_ffmpeg("[ \"$2\" = -encoders ] && exit 1\nprintf '%s\\0' \"$@\" > \"" +
              (folder_ / "argv").string() + "\"");
  const std::string smuggled = (folder_ / "x.ts").string();
  const auto target_url = [](FormatId format) {
    return [format](StartRequest& request, const std::string& text) {
      request.groups[0][0].format = format;
      request.groups[0][0].url = text;
    };
  };
  const auto filter = [](StartRequest& request, const std::string& text) {
    request.sources[0].filters = {text};
  };
  const auto source_url = [](StartRequest& request, const std::string& text) {
    request.sources[0].url = text;
  };
  // Each text arrives as it is, as the one argument the same place holds with a harmless text.
  const struct {
    const char* what;
    std::function<void(StartRequest&, const std::string&)> place;
    std::string text;
    std::string harmless;
  } cases[] = {
      {"udp target", target_url(FormatId::udp), "udp://127.0.0.1:5000 -y " + smuggled,
       "udp://127.0.0.1:5000"},
      {"file target", target_url(FormatId::file), "/m/a\" -y \"" + smuggled, "/m/a.ts"},
      {"line end", target_url(FormatId::file), "/m/a\n-y " + smuggled, "/m/a.ts"},
      {"filter text", filter, "null\" -y \"" + smuggled, "null"},
      {"source like an option", source_url, "--version", "/m/clip.mp4"},
  };
  const auto ffmpeg_arguments = [&](const auto& place, const std::string& text) {
    StartRequest request;
    EngineSource source;
    source.kind = FormatId::file;
    source.url = "/m/clip.mp4";
    request.sources.push_back(source);
    EngineTarget target;
    target.format = FormatId::file;
    target.url = "/m/out.ts";
    target.video.enable = true;
    target.video.codec = kCodecH264;
    request.groups.push_back(TargetGroup{target});
    place(request, text);
    std::string line;
    EXPECT_EQ(build_command_line(request, CommandSettings{}, line), 0);
    output_.clear();
    start(std::string(kTranscoderToken) + " " + line);
    EXPECT_EQ(wait_for_end(), 0) << output_;
    const std::string recorded = read_text(folder_ / "argv");
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < recorded.size();) {
      const std::size_t end = recorded.find('\0', at);
      arguments.push_back(recorded.substr(at, end - at));
      at = end + 1;
    }
    return arguments;
  };
  for (const auto& c : cases) {
    const std::vector<std::string> harmless = ffmpeg_arguments(c.place, c.harmless);
    const std::vector<std::string> arguments = ffmpeg_arguments(c.place, c.text);
    EXPECT_EQ(arguments.size(), harmless.size()) << c.what;
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), c.text), 1) << c.what;
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-y"),
              std::count(harmless.begin(), harmless.end(), "-y"))
        << c.what;
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), smuggled), 0) << c.what;
  }
  EXPECT_FALSE(fs::exists(smuggled));
}

TEST_F(TranscoderProgram, FrozenVideoIsReportedOnceWhileProgressContinues) {
  ::setenv("MORVI_FROZEN_VIDEO_SECONDS", "1", 1);
  fake_ffmpeg(
      "[ \"$2\" = -encoders ] && exit 1\n"
      "i=0; while [ $i -lt 30 ]; do printf 'frame=   42 fps=0.0 q=28.0 size=10kB "
      "time=00:00:01.68 bitrate=48.8kbits/s speed=1x    \\r'; sleep 0.1; i=$((i+1)); done");
  start("xoTra_6142 -i a.mp4 -f null -");
  EXPECT_EQ(wait_for_end(), 0);
  std::size_t reports = 0;
  for (std::size_t at = output_.find("output video frame freezing"); at != std::string::npos;
       at = output_.find("output video frame freezing", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << output_;
}

// Music with its cover picture: ffmpeg encodes the picture once and then only sound, its frame
// count standing while the output position moves on. That output is not frozen.
TEST_F(TranscoderProgram, MusicWithItsCoverPictureIsNotReportedFrozen) {
  const fs::path cover = folder_ / "cover.jpg";
  const fs::path music = folder_ / "music.mp3";
  start("xoTra_6142 -f lavfi -i testsrc=size=160x120:rate=1 -frames:v 1 -y \"" + cover.string() +
        "\"");
  ASSERT_EQ(wait_for_end(), 0) << output_;
  start("xoTra_6142 -f lavfi -i sine=frequency=440:duration=4 -i \"" + cover.string() +
        "\" -map 0:a -map 1:v -c:a libmp3lame -c:v copy -disposition:v attached_pic -y \"" +
        music.string() + "\"");
  ASSERT_EQ(wait_for_end(), 0) << output_;
  output_.clear();

  ::setenv("MORVI_FROZEN_VIDEO_SECONDS", "1", 1);
  start("xoTra_6142 -re -i \"" + music.string() +
        "\" -c:v libx264 -preset:v ultrafast -c:a aac -f mpegts -y \"" +
        (folder_ / "out.ts").string() + "\"");
  EXPECT_EQ(wait_for_end(), 0) << output_;
  EXPECT_NE(output_.find("frame=    1 "), std::string::npos) << output_;
  EXPECT_NE(output_.find(" time=00:00:03"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("output video frame freezing"), std::string::npos) << output_;
}

// The engine's orderly stop may come at any moment of a start; the transcoder must not go on to
// start its encoder after it. A failover of a source that never answers has the longest start;
// a plain session has the encoder check.
TEST_F(TranscoderProgram, AStopDuringTheStartEndsTheSession) {
  const std::uint16_t port = testing_support::free_udp_ports(2);
  const std::string failover =
      "xoTra_6142 -i \"udp://127.0.0.1:" + std::to_string(port) +
      "\" -re -f lavfi -i pal100bars -re -f lavfi -i aevalsrc=0 -lavfi:v \"[1][0:v]streamselect\" "
      "-lavfi:a \"astreamselect\" -c:v libx264 -preset:v ultrafast -c:a aac -f mpegts "
      "udp://127.0.0.1:" +
      std::to_string(port + 1);
  for (const auto moment : {50ms, 300ms, 1000ms, 2500ms}) {
    start(failover);
    const pid_t group = child_.pid;
    std::this_thread::sleep_for(moment);
    signal_child_group(child_.pid, SIGINT);
    EXPECT_NE(wait_for_end(5s), -1)
        << "still running after a stop " << moment.count() << " ms into the start\n"
        << output_;
    EXPECT_TRUE(wait_until_gone(group)) << moment.count() << " ms";
    if (child_.pid > 0) signal_child_group(child_.pid, SIGKILL), wait_for_end();
  }

  const fs::path started = folder_ / "started";
  fake_ffmpeg("if [ \"$2\" = -encoders ]; then sleep 3; exit 1; fi\ntouch \"" + started.string() +
              "\"\nsleep 10");
  start("xoTra_6142 -i a.mp4 -f null -");
  const pid_t group = child_.pid;
  std::this_thread::sleep_for(300ms);
  signal_child_group(child_.pid, SIGINT);
  EXPECT_NE(wait_for_end(5s), -1) << output_;
  EXPECT_TRUE(wait_until_gone(group));
  EXPECT_FALSE(fs::exists(started)) << "ffmpeg was started after the stop";
}

// An ffmpeg that never answers "-encoders" is given up on after the bound, with one line that says
// so, and the start goes on without the check.
TEST_F(TranscoderProgram, AHangingEncoderListDoesNotHoldTheStart) {
  const fs::path started = folder_ / "started";
  fake_ffmpeg("if [ \"$2\" = -encoders ]; then exec sleep 60; fi\ntouch \"" + started.string() +
              "\"");
  start("xoTra_6142 -i a.mp4 -c:v libx264 -f null -");
  EXPECT_EQ(wait_for_end(15s), 0) << output_;
  EXPECT_TRUE(fs::exists(started));
  const std::size_t said = output_.find("-encoders\" gave no answer");
  EXPECT_NE(said, std::string::npos) << output_;
  EXPECT_EQ(output_.find("-encoders\" gave no answer", said + 1), std::string::npos) << output_;
}

// Real ffmpeg behind a script that counts its runs: the encoder list is asked for once per
// binary, asked again when the binary changes or its kept answer is damaged, and still refuses an
// encoder ffmpeg lacks.
TEST_F(TranscoderProgram, TheEncoderListIsAskedOncePerFfmpegBinary) {
  const fs::path calls = folder_ / "calls";
  const std::string wrapper = "echo \"$*\" >> \"" + calls.string() + "\"\nexec ffmpeg \"$@\"";
  const auto encoder_lists = [&] {
    std::istringstream lines(read_text(calls));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
      count += line.find("-encoders") != std::string::npos ? 1 : 0;
    return count;
  };
  const std::string line =
      "xoTra_6142 -f lavfi -i testsrc=size=160x120:rate=25 -t 0.2 -c:v libx264 -f null -";
  fake_ffmpeg(wrapper);
  for (int run = 0; run < 2; ++run) {
    start(line);
    ASSERT_EQ(wait_for_end(), 0) << output_;
  }
  EXPECT_EQ(encoder_lists(), 1) << read_text(calls);

  fake_ffmpeg("# another build\n" + wrapper);  // another size: another binary
  start(line);
  ASSERT_EQ(wait_for_end(), 0) << output_;
  EXPECT_EQ(encoder_lists(), 2) << read_text(calls);

  for (const auto& entry : fs::directory_iterator(folder_ / "cache" / "vantorix")) {
    std::ofstream(entry.path()) << "garbage";
  }
  start(line);
  ASSERT_EQ(wait_for_end(), 0) << output_;
  EXPECT_EQ(encoder_lists(), 3) << read_text(calls);

  output_.clear();
  start("xoTra_6142 -f lavfi -i testsrc -t 0.2 -c:v no_such_encoder -f null -");
  EXPECT_EQ(wait_for_end(), 1);
  EXPECT_NE(output_.find("no encoder \"no_such_encoder\""), std::string::npos) << output_;
  EXPECT_EQ(encoder_lists(), 3) << read_text(calls);
}

TEST_F(TranscoderProgram, ServedOutputsReportTheirViewers) {
  const std::uint16_t port = testing_support::free_tcp_port();
  ASSERT_NE(port, 0);
  const std::string report = "morvi-transcoder: target 2 viewers ";
  start(
      "xoTra_6142 -re -f lavfi -i testsrc=size=160x120:rate=25 -f null - -c:v mpeg2video "
      "-f mpegts http://127.0.0.1:" +
      std::to_string(port) + "/live.ts");
  ASSERT_TRUE(wait_for_output(report + "0\n")) << output_;
  std::vector<UniqueFd> viewers;
  for (int k = 0; k < 2; ++k) {
    viewers.push_back(testing_support::connect_local(port));
    ASSERT_TRUE(testing_support::send_text(viewers.back().get(),
                                           "GET /live.ts HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  ASSERT_TRUE(wait_for_output(report + "2\n")) << output_;
  std::this_thread::sleep_for(1500ms);  // the count holds: nothing more is said
  collect_output();
  EXPECT_EQ(output_.rfind(report), output_.find(report + "2\n")) << output_;

  const std::size_t said = output_.size();
  viewers.pop_back();
  EXPECT_TRUE(wait_for_output(report + "1\n", 10s, said)) << output_;
  signal_child_group(child_.pid, SIGINT);
  EXPECT_NE(wait_for_end(), -1) << output_;
}

class TranscoderWithFfmpeg : public TranscoderProgram {
 protected:
  void SetUp() override {
    TranscoderProgram::SetUp();
    clip_ = folder_ / "clip.mp4";
    const std::string line =
        "xoTra_6142 -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=440 -t 2 -c:v libx264 -c:a aac -y \"" +
        clip_.string() + "\"";
    start(line);
    ASSERT_EQ(wait_for_end(), 0) << output_;
    output_.clear();
  }

  std::string probe(const fs::path& file) {
    ChildProcess probe;
    EXPECT_EQ(spawn_child({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                           "csv=p=0", file.string()},
                          probe),
              SpawnResult::started);
    std::string text;
    std::uint32_t code = 0;
    char buffer[1024];
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      long count;
      while ((count = read_available(probe.output.get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
      }
      if (child_has_ended(probe.pid, code)) break;
      std::this_thread::sleep_for(10ms);
    }
    return code == 0 ? text : "ffprobe failed: " + text;
  }

  fs::path clip_;
};

TEST_F(TranscoderWithFfmpeg, OrderlyStopLeavesAPlayableRecording) {
  const fs::path recording = folder_ / "live.mp4";
  start("xoTra_6142 -re -stream_loop -1 -i \"" + clip_.string() +
        "\" -c:a aac -c:v libx264 -preset:v ultrafast -y \"" + recording.string() + "\"");
  ASSERT_TRUE(wait_for_output(" time=00:00:01")) << output_;
  signal_child_group(child_.pid, SIGINT);
  EXPECT_NE(wait_for_end(), -1);
  EXPECT_EQ(probe(recording), "h264\naac\n");  // the trailer was written
}

TEST_F(TranscoderWithFfmpeg, KillingTheTranscoderTakesFfmpegAlong) {
  start("xoTra_6142 -re -stream_loop -1 -i \"" + clip_.string() + "\" -f null -");
  ASSERT_TRUE(wait_for_output(" time=")) << output_;
  const pid_t ffmpeg = first_child_of(child_.pid);
  ASSERT_GT(ffmpeg, 0);
  ASSERT_TRUE(process_exists(ffmpeg));
  ::kill(child_.pid, SIGKILL);  // the transcoder alone, not its group
  EXPECT_EQ(wait_for_end(), 0x80 + SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (process_exists(ffmpeg) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(process_exists(ffmpeg));
}

}  // namespace
}  // namespace vx
