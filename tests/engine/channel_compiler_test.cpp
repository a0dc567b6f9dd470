#include "engine/channel_compiler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/document.h"
#include "config/json.h"
#include "engine/channel_slot.h"
#include "engine/command_line.h"
#include "engine/engine_clock.h"
#include "engine/playlist.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// 2026-12-09 10:11:12 UTC
std::int64_t recording_clock() {
  return 1796811072;
}

std::string target(const std::string& format, const std::string& url,
                   const std::string& extra = "") {
  return R"({"format": ")" + format + R"(", "url": ")" + url +
         R"(", "video": {"enable": true, "codec": "h264", "options": ["-preset:v faster"]},)"
         R"( "audio": {"enable": true, "codec": "aac", "channels": 2})" +
         extra + "}";
}

std::string channel(const std::string& sources, const std::string& targets,
                    const std::string& extra = "") {
  return R"({"input": {"sources": [)" + sources +
         R"(], "formatOptions": [], "map": []},)"
         R"( "output": {"targets": [)" +
         targets + R"(], "formatOptions": []})" + extra + "}";
}

const std::string kFileSource = R"({"format": "file", "url": "/media/clip.mp4"})";

class ChannelCompiler : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    engine_set_clock(&recording_clock);
  }
  void TearDown() override {
    engine_set_clock(nullptr);
    for (int slot = 0; slot < kSlotCount; ++slot)
      *engine_slot(slot) = ChannelSlot{};
  }

  // Compiles channel `index` of a document with the given global object and channels.
  StartRequest compile(const std::string& global, const std::vector<std::string>& channels,
                       int index, int expected = 0) {
    std::string text = R"({"global": )" + global + R"(, "channels": [)";
    for (std::size_t k = 0; k < channels.size(); ++k)
      text += (k ? ", " : "") + channels[k];
    document_ = json_parse(text + "]}");
    EXPECT_TRUE(document_) << text;
    StartRequest request;
    EXPECT_EQ(compile_channel(document_.get(), index, request), expected);
    return request;
  }

  JsonPtr document_;
};

TEST_F(ChannelCompiler, TargetsBecomeGroupsAndSystemOwnedUrlsAreRewritten) {
  const std::string targets =
      target("http", "http://0.0.0.0:8000/live/stream") + ", " +
      target("html5", "http://0.0.0.0/preview") + ", " +
      target(
          "rtmp", "rtmp://cdn.example/live/key",
          R"json(, "rtmp": {"user": "op", "passwd": "s3cret", "flashVer": "FMLE/3.0 (compatible; FMSc/1.0)"})json") +
      ", " + target("rtmp", "rtmp://cdn.example/live/key2", R"(, "rtmp": {"user": "op"})") + ", " +
      target("file", "/rec/v1.0/show.ts") + ", " + target("file", "/rec/v1.0/show");
  const StartRequest request =
      compile(R"({"httpPort": 8080})",
              {channel(kFileSource, target("udp", "udp://h:1")),
               channel(kFileSource, target("udp", "udp://h:2")), channel(kFileSource, targets)},
              2);
  ASSERT_EQ(request.groups.size(), 5u);  // a sixth target is not considered
  EXPECT_EQ(request.groups[0][0].url, "http://0.0.0.0:8083");
  EXPECT_EQ(request.groups[1][0].url, "http://0.0.0.0:8083");
  EXPECT_EQ(request.groups[2][0].url, "rtmp://op:s3cret@cdn.example/live/key");
  EXPECT_EQ(request.groups[2][0].format_options,
            "-rtmp_flashver \"FMLE/3.0 (compatible; FMSc/1.0)\" "
            "-rtmp_swfurl rtmp://cdn.example/live ");
  EXPECT_EQ(request.groups[3][0].url, "rtmp://op@cdn.example/live/key2");
  EXPECT_EQ(request.groups[4][0].url, "/rec/v1.0/show-20261209-101112.ts");
  EXPECT_EQ(request.groups[0][0].video.options, "-preset:v faster ");
  EXPECT_EQ(request.groups[0][0].video.codec, kCodecH264);
  EXPECT_EQ(request.groups[0][0].audio.channels, 2);
}

TEST_F(ChannelCompiler, RecordingNamesAndHttpsOutputs) {
  const StartRequest request =
      compile(R"({"sslCert": "/etc/vx/cert.pem", "sslKey": "/etc/vx/key.pem"})",
              {channel(kFileSource, target("file", "/rec/v1.0/show") + ", " +
                                        target("file", "ftp://host/show.ts") + ", " +
                                        target("http", "https://0.0.0.0:1/x",
                                               R"(, "mux": {"bitRate": 4000, "cbr": true})"))},
              0);
  EXPECT_EQ(request.groups[0][0].url, "/rec/v1.0/show");  // the dot is the folder's, not a suffix
  EXPECT_EQ(request.groups[1][0].url, "ftp://host/show.ts");
  EXPECT_EQ(request.groups[2][0].url, "https://0.0.0.0:9528");
  EXPECT_EQ(request.groups[2][0].mux_rate_kbps, 4000);
  EXPECT_EQ(request.groups[2][0].format_options,
            "-bitrate 4000k -user_agent /etc/vx/cert.pem -referer /etc/vx/key.pem");
}

TEST_F(ChannelCompiler, ServedOutputsCarryTheViewersPerAddressUnlessItIsTheDefault) {
  struct Case {
    std::string global;
    std::string format;
    std::string url;
    std::string options;
  };
  const Case cases[] = {
      {R"({"viewersPerAddress": 40})", "http", "http://0.0.0.0:1/a.ts", "-max_redirects 40"},
      {R"({"viewersPerAddress": "40"})", "html5", "http://0.0.0.0:1/a.mp4", "-max_redirects 40"},
      {R"({"viewersPerAddress": 40})", "httpmjpg", "http://0.0.0.0:1", "-max_redirects 40"},
      {R"({"viewersPerAddress": 40, "sslCert": "/c.pem", "sslKey": "/k.pem"})", "http",
       "https://0.0.0.0:1/a.ts", "-user_agent /c.pem -referer /k.pem -max_redirects 40"},
      {R"({"viewersPerAddress": 300})", "http", "http://0.0.0.0:1/a.ts", ""},
      {R"({})", "html5", "http://0.0.0.0:1/a.mp4", ""},
      {R"({"viewersPerAddress": 40})", "udp", "udp://h:1", ""},
  };
  for (const Case& c : cases) {
    const StartRequest request =
        compile(c.global, {channel(kFileSource, target(c.format, c.url))}, 0);
    ASSERT_EQ(request.groups.size(), 1u) << c.global << " " << c.format;
    EXPECT_EQ(request.groups[0][0].format_options, c.options) << c.global << " " << c.format;
    // Each served output answers on httpPort + channel number, the administration port + 1.
    EXPECT_EQ(request.groups[0][0].url.ends_with(":9528"), c.format != "udp") << c.format;
  }
}

// A preview answers on its own channel's served port: never on another channel's, which served
// the wrong channel's stream or kept that channel from starting.
TEST_F(ChannelCompiler, APreviewPlaysOnItsOwnChannelsServedPort) {
  for (const char* global : {R"({})", R"({"httpPort": 8000, "sslEnable": true})"}) {
    compile(global,
            {channel(kFileSource, target("html5", "http://0.0.0.0:1/a.mp4")),
             channel(kFileSource, target("udp", "udp://h:1"))},
            0);
    const int base = config_int(config_object(document_.get(), "global"), "httpPort", 9527);
    for (const int index : {0, 1}) {
      StartRequest preview;
      ASSERT_EQ(compile_channel_preview(document_.get(), index, preview), 0);
      ASSERT_EQ(preview.groups.size(), 1u);
      EXPECT_TRUE(preview.preview);
      EXPECT_TRUE(preview.groups[0][0].url.ends_with(":" + std::to_string(base + index + 1)))
          << global << " " << preview.groups[0][0].url;
    }
  }
}

TEST_F(ChannelCompiler, LocalFilesLoopWhileAutoRestartIsOn) {
  const std::string source_options =
      R"({"sources": [{"format": "file", "url": "/m/a.mp4", "video": {"options": ["-hwaccel cuda"]}}],)"
      R"( "formatOptions": ["-f mp4", ""], "customOptions": "-probesize 32M", "filters": ["yadif"]})";
  const std::string looping = R"({"input": )" + source_options + R"(, "output": {"targets": [)" +
                              target("udp", "udp://h:1") + "]}}";
  StartRequest request = compile(R"({"autoRestart": 5, "altInput": "default"})", {looping}, 0);
  ASSERT_EQ(request.sources.size(), 1u);
  EXPECT_EQ(request.sources[0].input_options, "-stream_loop -1 -f mp4 -probesize 32M");
  EXPECT_EQ(request.sources[0].video.options, "-hwaccel cuda ");
  EXPECT_EQ(request.sources[0].alternate_input, "default");
  EXPECT_EQ(request.sources[0].filters, std::vector<std::string>{"yadif"});

  request = compile(R"({"autoRestart": 0})", {looping}, 0);
  EXPECT_EQ(request.sources[0].input_options, "-f mp4 -probesize 32M");
  request = compile(R"({})", {looping}, 0);  // absent: no loop
  EXPECT_EQ(request.sources[0].input_options, "-f mp4 -probesize 32M");
  request = compile(
      R"({"autoRestart": 5})",
      {channel(R"({"format": "http", "url": "http://h/a.ts"})", target("udp", "udp://h:1"))}, 0);
  EXPECT_EQ(request.sources[0].input_options, "");
}

TEST_F(ChannelCompiler, BoundChannelsJoinTheMastersProcess) {
  const std::string master =
      channel(kFileSource + R"(, {"bind": 2}, {"bind": 1})",
              target("udp", "udp://239.0.0.1:1234") + ", " + target("srt", "srt://h:9000"));
  const std::string slave =
      channel(R"({"format": "udp", "url": "udp://239.0.0.9:5000"})",
              target("udp", "udp://ignored:1") + ", " + target("rtmp", "rtmp://ignored/live/key"),
              R"(, "bind": 1)");
  const StartRequest request = compile("{}", {master, slave}, 0);
  ASSERT_EQ(request.sources.size(), 2u);  // the self-bind entry is skipped
  EXPECT_EQ(request.sources[1].url, "udp://239.0.0.9:5000");
  EXPECT_EQ(request.sources[0].map_options, "-map 0");
  EXPECT_EQ(request.sources[1].map_options, "-map 1");
  ASSERT_EQ(request.groups.size(), 2u);
  ASSERT_EQ(request.groups[1].size(), 2u);
  EXPECT_EQ(request.groups[1][1].url, "srt://h:9000");  // the master's destination
  EXPECT_EQ(request.groups[1][1].format, FormatId::srt) << "and the master's muxer with it";
  EXPECT_EQ(request.groups[0][1].video.options, "-preset:v:1 faster ");
  EXPECT_EQ(request.groups[0][0].video.options, "-preset:v:0 faster ");

  const std::string short_slave =
      channel(R"({"format": "udp", "url": "udp://239.0.0.9:5000"})", target("udp", "udp://x:1"));
  compile("{}", {master, short_slave}, 0, kErrorBoundTargetsMissing);
  StartRequest none;
  EXPECT_EQ(compile_channel(document_.get(), 5, none), kErrorNoSuchChannel);
}

// The channel's own standby sources, the first four entries of its list, each with its own video
// options and nothing of the first source's input options or the channel's filters; an entry that
// cannot be opened is left out. A channel that copies a codec or carries bound channels has them
// read, but its line names none.
TEST_F(ChannelCompiler, StandbySourcesAreTheChannelsOwnFirstFour) {
  const std::string standby =
      R"("standby": [{"format": "file", "url": "rtmp://cdn.example/live/b"},)"
      R"( {"format": "device", "url": "video=\"USB Cam\"", "video": {"options": ["-framerate 25"]}},)"
      R"( {"format": "rtp_native", "url": "rtp://h:5000"}, {"format": "srt", "url": "srt://h:9"},)"
      R"j( {"format": "ndi", "url": "STUDIO (Cam 2)"}],)j"
      R"( "switchOn": {"black": 2, "silence": 3601, "frozen": "5"},)";
  std::string own =
      channel(R"({"format": "udp", "url": "udp://239.0.0.1:1234"})", target("udp", "udp://h:1"));
  own.replace(own.find(R"("formatOptions": [])"), 19,
              standby + R"( "formatOptions": ["-f mpegts"], "filters": ["yadif"])");
  const StartRequest request = compile("{}", {own}, 0);
  ASSERT_EQ(request.standby.size(), 3u);
  EXPECT_EQ(request.standby[0].url, "rtmp://cdn.example/live/b");
  EXPECT_EQ(request.standby[0].kind, FormatId::file);
  EXPECT_EQ(request.standby[1].kind, FormatId::device);
  EXPECT_EQ(request.standby[1].url, "video=\"USB Cam\"");
  EXPECT_EQ(request.standby[1].video.options, "-framerate 25 ");
  EXPECT_EQ(request.standby[2].url, "srt://h:9");
  for (const EngineSource& each : request.standby) {
    EXPECT_EQ(each.input_options, "") << each.url;
    EXPECT_TRUE(each.filters.empty()) << each.url;
  }
  EXPECT_EQ(request.sources[0].input_options, "-f mpegts ");
  EXPECT_EQ(request.switch_on.black, 2);
  EXPECT_EQ(request.switch_on.silence, 0);  // past an hour: off
  EXPECT_EQ(request.switch_on.frozen, 0);   // not a number: off
  std::string line;
  ASSERT_EQ(build_command_line(request, CommandSettings{}, line), 0);
  EXPECT_NE(line.find("-standby -i rtmp://cdn.example/live/b -standby -framerate 25  -f dshow "
                      "-i \"video=USB Cam\" -standby -i srt://h:9 -switch_on black=2 "),
            std::string::npos)
      << line;

  // Bound into a master, a channel's standby sources are not the master's; a master that carries
  // bound channels or copies a codec writes none of its own.
  const std::string slave = channel(R"({"format": "udp", "url": "udp://239.0.0.9:5000"})",
                                    target("udp", "udp://x:1"), R"(, "bind": 1)");
  std::string master = channel(kFileSource + R"(, {"bind": 2})", target("udp", "udp://h:1"));
  master.replace(master.find(R"("formatOptions": [])"), 19, standby + R"( "formatOptions": [])");
  std::string copying = own;
  copying.replace(copying.find(R"("codec": "aac")"), 14, R"("codec": "copy")");
  for (const StartRequest& none :
       {compile("{}", {master, slave}, 0), compile("{}", {copying}, 0)}) {
    EXPECT_EQ(none.standby.size(), 3u);
    ASSERT_EQ(build_command_line(none, CommandSettings{}, line), 0);
    EXPECT_EQ(line.find("-standby"), std::string::npos) << line;
    EXPECT_EQ(line.find("-switch_on"), std::string::npos) << line;
  }
  std::string slave_with_standby = slave;
  slave_with_standby.replace(slave_with_standby.find(R"("formatOptions": [])"), 19,
                             standby + R"( "formatOptions": [])");
  const std::string plain_master =
      channel(kFileSource + R"(, {"bind": 2})", target("udp", "udp://h:1"));
  const StartRequest carried = compile("{}", {plain_master, slave_with_standby}, 0);
  EXPECT_EQ(carried.sources.size(), 2u);
  EXPECT_TRUE(carried.standby.empty());
  EXPECT_FALSE(carried.switch_on.any());
}

TEST_F(ChannelCompiler, HlsTargetsFoldIntoOneMultiBitRateOutput) {
  const StartRequest request =
      compile("{}",
              {channel(kFileSource, target("hls", "/www/live/hi.m3u8") + ", " +
                                        target("hls", "/www/live/lo.m3u8"))},
              0);
  ASSERT_EQ(request.groups.size(), 2u);
  EXPECT_EQ(request.groups[0][0].url, "");
  EXPECT_EQ(request.groups[1][0].url, "/www/live/%v.m3u8");
  EXPECT_EQ(request.groups[1][0].format_options,
            "-map 0:v -map 0:a -map 0:v -map 0:a "
            "-var_stream_map \"v:0,a:0,name:hi v:1,a:1,name:lo \" -master_pl_name master.m3u8");

  // The operator's master playlist name stands.
  const std::string named = R"(, "formatOptions": ["-master_pl_name all.m3u8"]})";
  std::string with_name = channel(
      kFileSource, target("hls", "/www/live/hi.m3u8") + ", " + target("hls", "/www/live/lo.m3u8"));
  const std::string unnamed = R"(, "formatOptions": []})";
  with_name.replace(with_name.find(unnamed), unnamed.size(), named);
  const StartRequest own = compile("{}", {with_name}, 0);
  EXPECT_EQ(own.groups[1][0].format_options.find("master.m3u8"), std::string::npos)
      << own.groups[1][0].format_options;

  // HLS with another kind of target, in either order: every target is an output of its own.
  for (const auto& [first, second] :
       {std::pair{target("hls", "/www/live/hi.m3u8"), target("udp", "udp://127.0.0.1:5000")},
        std::pair{target("udp", "udp://127.0.0.1:5000"), target("hls", "/www/live/hi.m3u8")}}) {
    const StartRequest mixed = compile("{}", {channel(kFileSource, first + ", " + second)}, 0);
    ASSERT_EQ(mixed.groups.size(), 2u);
    for (const TargetGroup& group : mixed.groups) {
      EXPECT_TRUE(group[0].url == "/www/live/hi.m3u8" || group[0].url == "udp://127.0.0.1:5000")
          << group[0].url;
      EXPECT_EQ(group[0].format_options.find("-var_stream_map"), std::string::npos);
    }
  }
}

TEST_F(ChannelCompiler, FolderSourcesPlayTheirPlaylist) {
  const fs::path folder = fs::temp_directory_path() / ("vx-compiler-" + std::to_string(getpid()));
  fs::create_directories(folder / "empty");
  for (const char* name : {"b.ts", "a.ts", "c.ts"})
    std::ofstream(folder / name) << "x";
  const std::string source = R"({"format": "file", "url": ")" + folder.string() + R"("})";
  const StartRequest request =
      compile(R"({"autoRestart": 1})", {channel(source, target("udp", "udp://h:1"))}, 0);
  EXPECT_EQ(request.sources[0].url, (folder / "a.ts").string());
  EXPECT_EQ(request.sources[0].input_options, "");  // the playlist moves on, no loop

  const std::string empty =
      R"({"format": "file", "url": ")" + (folder / "empty").string() + R"("})";
  compile("{}", {channel(empty, target("udp", "udp://h:1"))}, 0, kErrorFolderUnplayable);
  channel_playlist(0) = FolderPlaylist{};
  fs::remove_all(folder);
}

TEST_F(ChannelCompiler, StopCoversTheTimeShiftCompanionOnlyForScalars) {
  for (const std::string time_shift : {R"("1")", R"({"cacheTime": 9})"}) {
    document_ = json_parse(R"({"channels": [{"output": {"timeShift": )" + time_shift + "}}]}");
    ASSERT_TRUE(document_) << time_shift;
    engine_slot(0)->state = ChannelState::running;
    engine_slot(16)->state = ChannelState::running;
    stop_compiled_channel(document_.get(), 0, StopMode::orderly);
    EXPECT_EQ(engine_get_state(0), ChannelState::stopping);
    EXPECT_EQ(engine_get_state(16),
              time_shift == R"("1")" ? ChannelState::stopping : ChannelState::running);
  }
}

// Elementary RTP streams take their endpoints from the channel: a source receives where its
// stream objects (or its URL) say, a target sends to its URL's port for the picture and two
// above it for the sound; a target that names no destination is refused, never sent to port 0.
TEST_F(ChannelCompiler, ElementaryRtpEndpointsComeFromTheChannel) {
  const std::string source =
      R"({"format": "rtp_native", "url": "",)"
      R"( "video": {"enable": true, "codec": "h264", "IP": "0.0.0.0", "port": 5004,)"
      R"( "fmtp": "packetization-mode=1"},)"
      R"( "audio": {"enable": true, "codec": "aac", "sampleRate": 48000, "channels": 2,)"
      R"( "IP": "0.0.0.0", "port": 5008}})";
  StartRequest request =
      compile("{}", {channel(source, target("rtp_native", "rtp://127.0.0.1:6000"))}, 0);
  const EngineSource& in = request.sources[0];
  EXPECT_EQ(in.video.rtp.local_port, 5004);
  EXPECT_EQ(in.video.codec, kCodecH264);
  EXPECT_EQ(in.video.fmtp, "packetization-mode=1");
  EXPECT_EQ(in.audio.rtp.local_port, 5008);
  EXPECT_EQ(in.audio.sample_rate, 48000);
  const EngineTarget& out = request.groups[0][0];
  EXPECT_EQ(out.video.rtp.remote_address, htonl(0x7f000001));
  EXPECT_EQ(out.video.rtp.remote_port, 6000);
  EXPECT_EQ(out.audio.rtp.remote_port, 6002);

  request = compile("{}",
                    {channel(R"({"format": "rtp_native", "url": "rtp://@:7000",)"
                             R"( "video": {"enable": true, "codec": "h264"}})",
                             target("rtp_native", ""))},
                    0);
  EXPECT_EQ(request.sources[0].video.rtp.local_port, 7000) << "the URL when no port is named";
  std::string line;
  EXPECT_EQ(build_command_line(request, CommandSettings{0, 0, "", ::testing::TempDir(), ""}, line),
            kErrorEmptyFileTarget);
}

}  // namespace
}  // namespace vx
