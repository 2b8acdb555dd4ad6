// trelmoverlay's frame rate: 1920 x 1080 BGRx frames pushed through the element by a harness
// (no sink that waits, no clock), with the lower third cached, with a text changed before every
// frame (one draw each), and fading (every pixel of the graphic blended at partial opacity).
#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The lower third packed once for the whole run, and the plugin loaded from the build tree.
const std::string& Region() {
  static const std::string path = [] {
    gst_init(nullptr, nullptr);
    if (!gst_plugin_load_file(TRELM_GST_PLUGIN, nullptr)) std::abort();
    char pattern[] = "/tmp/trelm-gst-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    const std::string region = std::string(pattern) + "/lower-third.rgn";
    const std::string pack = std::string(TRELM_TOOL) + " pack '" + TRELM_SOURCE_DIR +
                             "/examples/lower-third.json' '" + region + "'";
    if (std::system(pack.c_str()) != 0) std::abort();
    return region;
  }();
  return path;
}

enum class Mode { Cached, TextEveryFrame, Fading };

void Overlay(benchmark::State& state, Mode mode) {
  const std::string& region = Region();
  GstElement* overlay = gst_element_factory_make("trelmoverlay", nullptr);
  g_object_set(overlay, "location", region.c_str(), nullptr);
  if (mode == Mode::Fading) g_object_set(overlay, "fade", 600000u, nullptr);
  GstHarness* h = gst_harness_new_with_element(overlay, "sink", "src");
  gst_object_unref(overlay);
  gst_harness_set_src_caps_str(h, "video/x-raw,format=BGRx,width=1920,height=1080,framerate=50/1");
  GstBuffer* frame = gst_harness_create_buffer(h, kWidth * kHeight * 4);
  gst_buffer_memset(frame, 0, 0x40, kWidth * kHeight * 4);
  guint64 n = 0;
  const auto push = [&] {
    // One frame goes round: the element draws over it in place and hands it back, so that the
    // figure is the element's, not that of allocating or copying frames.
    GST_BUFFER_PTS(frame) = n++ * 20 * GST_MSECOND;
    gst_harness_push(h, frame);
    frame = gst_harness_pull(h);
  };
  push();  // the first frame draws the region
  if (mode == Mode::Fading) g_object_set(overlay, "visible", FALSE, nullptr);
  for (auto _ : state) {
    if (mode == Mode::TextEveryFrame) {
      const std::string texts = "texts,name=\"Guest " + std::to_string(n) + "\"";
      g_object_set(overlay, "texts", texts.c_str(), nullptr);
    }
    push();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  gst_buffer_unref(frame);
  gst_harness_teardown(h);
}

BENCHMARK_CAPTURE(Overlay, LowerThirdCached, Mode::Cached)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Overlay, LowerThirdTextEveryFrame, Mode::TextEveryFrame)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Overlay, LowerThirdFading, Mode::Fading)->Unit(benchmark::kMillisecond);

}  // namespace
