// The GStreamer elements in real pipelines (GST_PLUGIN_PATH points at the build): trelmoverlay
// over test video in each packed RGB format and scaled, property changes shown at the next frame,
// the fade by stream time, bad files and bad texts reported on the bus; trelmsrc's frames.
#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// GLib's headers and the component's COM types both define TRUE and FALSE: this test reaches the
// elements through GStreamer alone, and packs its region file with the trelm tool.

namespace {

struct Message {
  // Error or warning only. Describe tells the two apart by this kind of type when it picks the
  // parse call.
  GstMessageType type;
  // Name of the posting object, copied because the message is released right after it is recorded.
  // Unnamed elements get a numbered name such as trelmoverlay0.
  std::string source;
  std::string text;
};

struct PipelineRun {
  std::vector<std::vector<std::uint8_t>> frames;
  // Caps of the last frame pulled, since each frame overwrites them. Empty if no frame arrived.
  std::string caps;
  std::vector<GstClockTime> pts;
  std::vector<Message> messages;  // errors and warnings, in order
};

// Takes errors and warnings only, as whatever is not an error is parsed as a warning. The message
// stays the caller's, and it can be described more than once because parsing hands out copies.
std::string Describe(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, &debug);
  } else {
    gst_message_parse_warning(message, &error, &debug);
  }
  std::string text = error ? error->message : "";
  // The parse call gives the caller both the error and the debug string to free. Both releases
  // accept null.
  g_clear_error(&error);
  g_free(debug);
  return text;
}

// Runs `description` (which ends in an appsink called "sink") to its end and collects the frames
// and the bus's errors and warnings.
PipelineRun RunPipeline(const std::string& description) {
  PipelineRun run;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_TRUE(pipeline) << (error ? error->message : "");
  g_clear_error(&error);
  // Without a pipeline the run comes back empty, so the callers' frame and message checks fail
  // instead of a null being used below.
  if (!pipeline) return run;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  bool done = false;
  while (!done) {
    // Waits at most 50 ms for a frame, so the bus is still looked at when an error means that no
    // frame will ever come.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 20)) {
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      gst_buffer_map(buffer, &map, GST_MAP_READ);
      // The bytes are copied while the buffer is mapped. The mapping ends on the next line and the
      // sample goes back soon after.
      run.frames.emplace_back(map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
      run.pts.push_back(GST_BUFFER_PTS(buffer));
      gchar* caps = gst_caps_to_string(gst_sample_get_caps(sample));
      run.caps = caps;
      g_free(caps);
      gst_sample_unref(sample);
    }
    // Empties the bus on each round without waiting, so warnings posted between frames are kept in
    // their order.
    while (GstMessage* m = gst_bus_pop_filtered(
               bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING |
                                                GST_MESSAGE_EOS))) {
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
        done = true;
      } else {
        run.messages.push_back(
            {GST_MESSAGE_TYPE(m), GST_OBJECT_NAME(GST_MESSAGE_SRC(m)), Describe(m)});
        // A warning lets the run continue. An error ends it, because no end of stream need follow
        // one.
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) done = true;
      }
      gst_message_unref(m);
    }
    if (gst_app_sink_is_eos(GST_APP_SINK(sink))) done = true;
  }
  // GStreamer wants an element in the NULL state before its last reference goes. This also stops
  // the streaming threads before the bus and sink are released.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return run;
}

// The suite packs one region file into a temporary directory and all tests share it. Tests that
// need other files put them beside it through File, and the whole directory goes at the end.
class GstElementsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_init(nullptr, nullptr);
    const char* source = std::getenv("TRELM_SOURCE_DIR");
    const char* tool = std::getenv("TRELM_TOOL");
    ASSERT_TRUE(source && tool);
    // A writable array, not a pointer to a literal: mkdtemp replaces the six X characters in
    // place.
    char pattern[] = "/tmp/trelm-gst-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    s_dir = pattern;
    s_region = s_dir + "/lower-third.rgn";
    const std::string pack =
        std::string(tool) + " pack '" + source + "/examples/lower-third.json' '" + s_region + "'";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

  static std::string File(const char* name) { return s_dir + "/" + name; }

  static std::string s_dir;
  static std::string s_region;
};
std::string GstElementsTest::s_dir;
std::string GstElementsTest::s_region;

// The accent bar of the lower third (x 120 to 134, y 820 to 964) is opaque 0xF2A516.
constexpr int kAccentX = 125, kAccentY = 900;

const std::uint8_t* PixelAt(const std::vector<std::uint8_t>& frame, int width, int x, int y) {
  // Assumes four bytes per pixel and rows without padding. In a 1920 wide frame the accent pixel
  // (125, 900) starts at (900 x 1920 + 125) x 4 = 6912500. There is no bounds check, so callers
  // first make sure that the frame exists.
  return frame.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
}

// Bright pixels in the name's box: the name's white text.
int BrightPixels(const std::vector<std::uint8_t>& frame, int width, const int order[3]) {
  int count = 0;
  for (int y = 830; y < 895; ++y) {
    for (int x = 170; x < 940; ++x) {
      const std::uint8_t* p = PixelAt(frame, width, x, y);
      // All three channels must be high, which only near-white passes: the dark plate behind the
      // text fails, and so would the accent colour with its green of 0xA5. `order` gives the byte
      // positions of red, green and blue.
      if (p[order[0]] > 200 && p[order[1]] > 200 && p[order[2]] > 200) ++count;
    }
  }
  return count;
}

TEST_F(GstElementsTest, OverlayDrawsOverEveryPackedFormat) {
  struct Case {
    const char* format;
    int red, green, blue, alpha;  // byte positions; alpha -1 for none
  };
  const Case cases[] = {{"BGRA", 2, 1, 0, 3},  {"BGRx", 2, 1, 0, -1}, {"RGBA", 0, 1, 2, 3},
                        {"RGBx", 0, 1, 2, -1}, {"ARGB", 1, 2, 3, 0},  {"xRGB", 1, 2, 3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The launch syntax takes away one level of quoting, so the property receives
    // texts,name="Jonas Lindqvist". Tests that set the property directly write it without the
    // extra backslashes.
    const PipelineRun run = RunPipeline(
        std::string("videotestsrc num-buffers=2 pattern=black ! video/x-raw,format=") + c.format +
        ",width=1920,height=1080 ! trelmoverlay location=\"" + s_region +
        "\" texts=\"texts,name=\\\"Jonas Lindqvist\\\"\" ! appsink name=sink sync=false");
    ASSERT_EQ(run.frames.size(), 2u);
    // The streamed text is evaluated only on failure, when there is a first message to read.
    EXPECT_TRUE(run.messages.empty()) << run.messages[0].text;
    const std::uint8_t* accent = PixelAt(run.frames[1], 1920, kAccentX, kAccentY);
    EXPECT_EQ(accent[c.red], 0xF2);
    EXPECT_EQ(accent[c.green], 0xA5);
    EXPECT_EQ(accent[c.blue], 0x16);
    if (c.alpha >= 0) {
      EXPECT_EQ(accent[c.alpha], 0xFF);
    }
    // The name plate, 0xE80E1A33, over black: 91 % of its colour.
    const std::uint8_t* plate = PixelAt(run.frames[1], 1920, 920, 860);
    // Blue is 51 x 232 / 255 = 46 and green 26 x 232 / 255 = 23. The tolerance of 2 leaves room
    // for rounding in the blend.
    EXPECT_NEAR(plate[c.blue], 0x33 * 0xE8 / 255, 2);
    EXPECT_NEAR(plate[c.green], 0x1A * 0xE8 / 255, 2);
    // Away from the graphic the video is untouched.
    const std::uint8_t* clear = PixelAt(run.frames[1], 1920, 1500, 200);
    // The OR is zero only if all three colours are. The fourth byte is left out, since it need not
    // be zero in a black frame.
    EXPECT_EQ(clear[c.red] | clear[c.green] | clear[c.blue], 0);
    const int order[3] = {c.red, c.green, c.blue};
    EXPECT_GT(BrightPixels(run.frames[1], 1920, order), 1000);  // the name is drawn
  }
}

TEST_F(GstElementsTest, OverlayIsScaledToTheFrame) {
  const PipelineRun run = RunPipeline(
      "videotestsrc num-buffers=1 pattern=black ! video/x-raw,format=BGRx,width=960,height=540 ! "
      "trelmoverlay location=\"" +
      s_region + "\" ! appsink name=sink sync=false");
  ASSERT_EQ(run.frames.size(), 1u);
  // At half size the bar covers about x 60 to 67 and y 410 to 482, so (62, 450) lies well inside
  // it, away from edges softened by scaling.
  const std::uint8_t* accent = PixelAt(run.frames[0], 960, kAccentX / 2, kAccentY / 2);
  EXPECT_NEAR(accent[2], 0xF2, 2);
  EXPECT_NEAR(accent[1], 0xA5, 2);
}

TEST_F(GstElementsTest, BadFilesGiveAnElementErrorOnTheBus) {
  const std::string plain = File("plain.txt");
  // The temporary stream closes at the end of this statement, so the text is on disk before a
  // pipeline opens the file.
  std::ofstream(plain) << "not a region";
  struct Case {
    std::string location;
    const char* message;
  };
  const Case cases[] = {{File("missing.rgn"), "no such file"}, {plain, "not a compound file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const PipelineRun run = RunPipeline("videotestsrc num-buffers=2 ! trelmoverlay location=\"" +
                                        c.location + "\" ! appsink name=sink sync=false");
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages[0].type, GST_MESSAGE_ERROR);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that allows for the number after the element's name.
    EXPECT_EQ(run.messages[0].source.rfind("trelmoverlay", 0), 0u) << run.messages[0].source;
    EXPECT_NE(run.messages[0].text.find(c.message), std::string::npos) << run.messages[0].text;
  }
  // The process goes on: a good pipeline runs after them.
  const PipelineRun good = RunPipeline("videotestsrc num-buffers=1 ! trelmoverlay location=\"" +
                                       s_region + "\" ! appsink name=sink sync=false");
  EXPECT_EQ(good.frames.size(), 1u);
}

TEST_F(GstElementsTest, TextsNamingNoTextBoxWarnAndTheOthersApply) {
  const PipelineRun run = RunPipeline(
      "videotestsrc num-buffers=1 pattern=black ! video/x-raw,format=BGRx,width=1920,height=1080 "
      "! trelmoverlay location=\"" +
      s_region +
      "\" texts=\"texts,nosuch=\\\"x\\\",title=(string)\\\"\\\"\" ! appsink name=sink sync=false");
  ASSERT_EQ(run.frames.size(), 1u);
  // Exactly one message: the unknown name is reported, while the title beside it is accepted
  // without a word.
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].type, GST_MESSAGE_WARNING);
  EXPECT_NE(run.messages[0].text.find("\"nosuch\""), std::string::npos) << run.messages[0].text;
  // The title was emptied: its plate shows no dark text any more.
  int dark = 0;
  for (int y = 910; y < 958; ++y) {
    // Each comparison adds 0 or 1. Byte 2 is red in BGRx, and a pixel of the bare plate must reach
    // 100 there or it would count as text.
    for (int x = 170; x < 880; ++x) dark += PixelAt(run.frames[0], 1920, x, y)[2] < 100;
  }
  EXPECT_EQ(dark, 0);
}

// ---- Property changes and the fade, frame by frame through a harness -----------------------

class Harness {
 public:
  // A trelmoverlay drawing `location`, fading over `fade` milliseconds.
  Harness(const std::string& location, guint fade = 0) {
    GstElement* overlay = gst_element_factory_make("trelmoverlay", nullptr);
    // Set before the harness exists, because the harness starts the element as soon as it takes
    // it.
    g_object_set(overlay, "location", location.c_str(), "fade", fade, nullptr);
    m_h = gst_harness_new_with_element(overlay, "sink", "src");
    // The harness holds its own reference, so the one from the factory is dropped here.
    gst_object_unref(overlay);
    // Frame relies on these caps: its buffers are exactly 1920 x 1080 x 4 = 8294400 bytes.
    gst_harness_set_src_caps_str(m_h,
                                 "video/x-raw,format=BGRx,width=1920,height=1080,"
                                 "framerate=10/1");
  }
  ~Harness() { gst_harness_teardown(m_h); }
  // Borrowed from the harness, so it must not be unreferenced or used after this object is gone.
  GstElement* element() const { return m_h->element; }

  // Pushes black frame `n` (at n x 100 ms) and gives what comes out.
  std::vector<std::uint8_t> Frame(guint64 n) {
    GstBuffer* in = gst_harness_create_buffer(m_h, 1920 * 1080 * 4);
    // A new buffer's memory is not cleared. Tests compare whole output frames with zeros, so every
    // byte has to start as zero.
    gst_buffer_memset(in, 0, 0, 1920 * 1080 * 4);
    GST_BUFFER_PTS(in) = n * 100 * GST_MSECOND;
    GST_BUFFER_DURATION(in) = 100 * GST_MSECOND;
    // The push takes over the input buffer, so it is not released here. The pulled buffer belongs
    // to this method and is released below.
    EXPECT_EQ(gst_harness_push(m_h, in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(m_h);
    GstMapInfo map;
    gst_buffer_map(out, &map, GST_MAP_READ);
    std::vector<std::uint8_t> bytes(map.data, map.data + map.size);
    gst_buffer_unmap(out, &map);
    gst_buffer_unref(out);
    return bytes;
  }

 private:
  GstHarness* m_h = nullptr;
};

TEST_F(GstElementsTest, PropertyChangesShowAtTheNextFrame) {
  Harness h(s_region);
  const int order[3] = {2, 1, 0};
  const std::vector<std::uint8_t> before = h.Frame(0);
  g_object_set(h.element(), "texts", "texts,name=\"W\"", nullptr);
  const std::vector<std::uint8_t> renamed = h.Frame(1);
  // One letter in place of the full name must leave less than a quarter of the bright pixels.
  EXPECT_LT(BrightPixels(renamed, 1920, order), BrightPixels(before, 1920, order) / 4);
  g_object_set(h.element(), "fill-grid", TRUE, nullptr);
  const std::vector<std::uint8_t> grid = h.Frame(2);
  const std::uint8_t* g = PixelAt(grid, 1920, 1500, 200);
  EXPECT_GT(g[0] + g[1] + g[2], 0);  // the grid, behind the clear canvas, covers the video
  g_object_set(h.element(), "visible", FALSE, nullptr);
  const std::vector<std::uint8_t> hidden = h.Frame(3);
  EXPECT_EQ(hidden, std::vector<std::uint8_t>(hidden.size(), 0));  // the video as it came
}

TEST_F(GstElementsTest, FadeFollowsStreamTimeTheSameEveryRun) {
  std::vector<std::vector<int>> runs;
  for (int r = 0; r < 2; ++r) {
    // A new element for each run, so no fade state carries over from the first to the second.
    Harness h(s_region, 1000);
    std::vector<int> reds;
    for (guint64 n = 0; n < 14; ++n) {
      // Set before frame 2 is pushed, so the fade counts from 200 ms. Frames go through as fast as
      // they can be drawn, so a fade by wall clock would miss the even steps checked below.
      if (n == 2) g_object_set(h.element(), "visible", FALSE, nullptr);
      reds.push_back(PixelAt(h.Frame(n), 1920, kAccentX, kAccentY)[2]);
    }
    runs.push_back(reds);
  }
  EXPECT_EQ(runs[0], runs[1]);
  const std::vector<int>& reds = runs[0];
  // Frames 0 to 2 fully shown (the fade starts at frame 2's time), then 10 % less every 100 ms,
  // gone from frame 12 (1000 ms later).
  for (int n = 0; n <= 2; ++n) EXPECT_EQ(reds[n], 0xF2) << n;
  for (int n = 3; n < 12; ++n) {
    // Frame 3 is expected at 242 x 9 / 10 = 217 and frame 11 at 242 / 10 = 24.
    EXPECT_NEAR(reds[n], 0xF2 * (12 - n) / 10, 2) << n;
    EXPECT_LT(reds[n], reds[n - 1]) << n;
  }
  EXPECT_EQ(reds[12], 0);
  EXPECT_EQ(reds[13], 0);
}

TEST_F(GstElementsTest, InvalidUtf8TextIsAWarningAndTheStreamGoesOn) {
  Harness h(s_region);
  GstBus* bus = gst_bus_new();
  // A harness has no pipeline to collect messages, so the test gives the element a bus of its own.
  gst_element_set_bus(h.element(), bus);
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the name is
  // malformed while the title is valid.
  g_object_set(h.element(), "texts", "texts,name=\"\xC3\x28\",title=\"ok\"", nullptr);
  const std::vector<std::uint8_t> frame = h.Frame(0);
  EXPECT_EQ(frame.size(), 1920u * 1080u * 4u);
  // This does not wait: the warning must already be on the bus when Frame returns.
  GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
  ASSERT_TRUE(m);
  EXPECT_NE(Describe(m).find("texts"), std::string::npos) << Describe(m);
  gst_message_unref(m);
  // Detached first so that the element lets go of its reference to the bus before the test drops
  // its own.
  gst_element_set_bus(h.element(), nullptr);
  gst_object_unref(bus);
}

TEST_F(GstElementsTest, ABadLocationWhilePlayingWarnsAndPassesTheVideoThrough) {
  Harness h(s_region);
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(h.element(), bus);
  EXPECT_NE(PixelAt(h.Frame(0), 1920, kAccentX, kAccentY)[2], 0);
  g_object_set(h.element(), "location", File("gone.rgn").c_str(), nullptr);
  const std::vector<std::uint8_t> passed = h.Frame(1);
  // The input was all zero, so an all-zero result means that nothing of the earlier region is
  // still drawn.
  EXPECT_EQ(passed, std::vector<std::uint8_t>(passed.size(), 0));
  // A warning here, where the same missing file at the start of a pipeline is an error that ends
  // it.
  GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
  ASSERT_TRUE(m);
  EXPECT_NE(Describe(m).find("no such file"), std::string::npos) << Describe(m);
  gst_message_unref(m);
  // A good file again draws again.
  g_object_set(h.element(), "location", s_region.c_str(), nullptr);
  EXPECT_EQ(PixelAt(h.Frame(2), 1920, kAccentX, kAccentY)[2], 0xF2);
  gst_element_set_bus(h.element(), nullptr);
  gst_object_unref(bus);
}

// ---- trelmsrc ---------------------------------------------------------------------------------

TEST_F(GstElementsTest, SourceGivesTheRegionAsBgraWithAlpha) {
  const PipelineRun run = RunPipeline("trelmsrc num-buffers=2 location=\"" + s_region +
                                      "\" texts=\"texts,name=\\\"Jonas Lindqvist\\\"\" ! "
                                      "appsink name=sink sync=false");
  ASSERT_EQ(run.frames.size(), 2u);
  EXPECT_NE(run.caps.find("format=(string)BGRA"), std::string::npos) << run.caps;
  EXPECT_NE(run.caps.find("width=(int)1920"), std::string::npos) << run.caps;
  EXPECT_NE(run.caps.find("framerate=(fraction)25/1"), std::string::npos) << run.caps;
  // At 25 frames a second each frame lasts 1000 / 25 = 40 ms, and the first starts at zero.
  EXPECT_EQ(run.pts, (std::vector<GstClockTime>{0, 40 * GST_MSECOND}));
  const std::uint8_t* accent = PixelAt(run.frames[0], 1920, kAccentX, kAccentY);
  EXPECT_EQ(accent[0], 0x16);
  EXPECT_EQ(accent[1], 0xA5);
  EXPECT_EQ(accent[2], 0xF2);
  EXPECT_EQ(accent[3], 0xFF);
  EXPECT_EQ(PixelAt(run.frames[0], 1920, 1500, 200)[3], 0);  // clear: for keying
  const int order[3] = {2, 1, 0};
  EXPECT_GT(BrightPixels(run.frames[0], 1920, order), 1000);

  // Another size downstream scales the region; a bad file is an error.
  const PipelineRun scaled = RunPipeline("trelmsrc num-buffers=1 location=\"" + s_region +
                                         "\" ! video/x-raw,width=960,height=540,framerate=50/1 ! "
                                         "appsink name=sink sync=false");
  ASSERT_EQ(scaled.frames.size(), 1u);
  // The exact size also shows that rows carry no padding, which PixelAt depends on.
  EXPECT_EQ(scaled.frames[0].size(), 960u * 540u * 4u);
  EXPECT_NEAR(PixelAt(scaled.frames[0], 960, kAccentX / 2, kAccentY / 2)[2], 0xF2, 2);
  const PipelineRun bad =
      RunPipeline("trelmsrc num-buffers=1 location=nosuch.rgn ! appsink name=sink");
  ASSERT_FALSE(bad.messages.empty());
  EXPECT_EQ(bad.messages[0].type, GST_MESSAGE_ERROR);
}

}  // namespace
