/*
 * A GStreamer push source that produces the region as BGRA video with alpha. Start has the file
 * opened, Fixate offers the region's size during negotiation, SetCaps stores the agreed format,
 * and Create then fills one buffer per call. Timestamps come from the frame counter and the frame
 * rate. Properties are written under the object lock and applied at the next frame.
 */
#include "hosts/gstreamer/trelm_src.h"

#include <gst/video/video.h>

#include <cstring>
#include <string>

#include "hosts/gstreamer/element_settings.h"
#include "hosts/gstreamer/region_layer.h"

namespace {

// Follows the ids of the shared region properties.
enum { PROP_IS_LIVE = trelm::gst::kPropFirstOwn };

// `info` is written by SetCaps and read by Create; `frames` is reset by Start and drives the
// timestamps, the offsets and the end of a still.
struct SourceState {
  trelm::gst::RegionSettings settings;
  bool live = false;
  trelm::gst::RegionLayer layer;
  GstVideoInfo info;
  guint64 frames = 0;  // frames produced since the start
};

}  // namespace

// As GObject runs no C++ constructors for its instances, the state is a separate object, made in
// trelm_src_init and deleted in Finalize.
struct _TrelmSrc {
  GstPushSrc parent;
  SourceState* state;
};

G_DEFINE_TYPE(TrelmSrc, trelm_src, GST_TYPE_PUSH_SRC)

namespace {

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  TrelmSrc* self = TRELM_SRC(object);
  SourceState& s = *self->state;
  if (id == PROP_IS_LIVE) {
    GST_OBJECT_LOCK(self);
    s.live = g_value_get_boolean(value);
    GST_OBJECT_UNLOCK(self);
    // Called after the unlock because gst_base_src_set_live takes the object lock itself, and that
    // lock is not recursive.
    gst_base_src_set_live(GST_BASE_SRC(self), g_value_get_boolean(value));
    return;
  }
  GST_OBJECT_LOCK(self);
  const bool known = trelm::gst::SetRegionProperty(s.settings, id, value);
  GST_OBJECT_UNLOCK(self);
  if (!known) G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  TrelmSrc* self = TRELM_SRC(object);
  const SourceState& s = *self->state;
  GST_OBJECT_LOCK(self);
  bool known = trelm::gst::GetRegionProperty(s.settings, id, value);
  if (!known && id == PROP_IS_LIVE) {
    g_value_set_boolean(value, s.live);
    known = true;
  }
  GST_OBJECT_UNLOCK(self);
  if (!known) G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

void Finalize(GObject* object) {
  // Deleting the state also destroys the layer, which closes its region.
  delete TRELM_SRC(object)->state;
  G_OBJECT_CLASS(trelm_src_parent_class)->finalize(object);
}

gboolean Start(GstBaseSrc* base) {
  TrelmSrc* self = TRELM_SRC(base);
  SourceState& s = *self->state;
  GST_OBJECT_LOCK(self);
  // Makes each start open the file afresh. This comes before negotiation, so that Fixate can ask
  // the layer for its size.
  s.settings.locationChanged = true;
  GST_OBJECT_UNLOCK(self);
  s.frames = 0;
  return trelm::gst::ApplySettings(GST_ELEMENT(self), s.settings, s.layer, true);
}

// The region's own size and 25 frames per second, where the caps leave the choice.
GstCaps* Fixate(GstBaseSrc* base, GstCaps* caps) {
  TrelmSrc* self = TRELM_SRC(base);
  std::int32_t width = 0, height = 0;
  self->state->layer.Size(width, height);
  // Caps may be shared, so they are made writable before fields are changed; the call takes over
  // the reference passed in.
  caps = gst_caps_make_writable(caps);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  // Picks the allowed value closest to the wish: for a region 1920 wide and a peer that takes 1 to
  // 1280, the width becomes 1280. Without a region the wish is 320 x 240.
  gst_structure_fixate_field_nearest_int(s, "width", width > 0 ? width : 320);
  gst_structure_fixate_field_nearest_int(s, "height", height > 0 ? height : 240);
  gst_structure_fixate_field_nearest_fraction(s, "framerate", 25, 1);
  // The parent settles the fields that are still open.
  return GST_BASE_SRC_CLASS(trelm_src_parent_class)->fixate(base, caps);
}

gboolean SetCaps(GstBaseSrc* base, GstCaps* caps) {
  TrelmSrc* self = TRELM_SRC(base);
  // False rejects the caps, so Create runs only with a format that could be parsed.
  return gst_video_info_from_caps(&self->state->info, caps);
}

// Tells the base class when to release a buffer. A live source waits on the clock for the buffer's
// timestamp; otherwise both times stay unset and frames go out as fast as downstream takes them.
void GetTimes(GstBaseSrc* base, GstBuffer* buffer, GstClockTime* start, GstClockTime* end) {
  *start = *end = GST_CLOCK_TIME_NONE;
  if (!gst_base_src_is_live(base)) return;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return;
  *start = pts;
  if (GST_BUFFER_DURATION_IS_VALID(buffer)) *end = pts + GST_BUFFER_DURATION(buffer);
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
  TrelmSrc* self = TRELM_SRC(push);
  SourceState& s = *self->state;
  // Changed properties are taken up between frames, and the result is ignored so that a bad value
  // does not end the stream.
  trelm::gst::ApplySettings(GST_ELEMENT(self), s.settings, s.layer, false);
  const GstVideoInfo& info = s.info;
  const gint fpsN = GST_VIDEO_INFO_FPS_N(&info), fpsD = GST_VIDEO_INFO_FPS_D(&info);
  if (fpsN == 0 && s.frames > 0) return GST_FLOW_EOS;  // a still: one frame

  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  if (!buffer) return GST_FLOW_ERROR;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE)) {
    // The buffer is not handed over until the end, so a failure here has to release it.
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  const std::int32_t width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
  auto* pixels = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const std::size_t stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  std::string error;
  const std::vector<std::uint8_t>* image =
      s.layer.IsOpen() ? s.layer.StraightImage(width, height, error) : nullptr;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* target = pixels + static_cast<std::size_t>(y) * stride;
    if (image) {
      // The image is packed at width x 4 bytes per row while the buffer's rows may be further
      // apart, so rows are copied one by one.
      std::memcpy(target, image->data() + static_cast<std::size_t>(y) * row, row);
    } else {
      // The new buffer's memory is not initialised, so rows without an image must be cleared.
      std::memset(target, 0, row);  // nothing to show: clear
    }
  }
  // Unmapped before the buffer is passed on, which ends the write access.
  gst_video_frame_unmap(&frame);

  if (fpsN > 0) {
    // Computed from the frame number and not by adding durations, so rounding does not build up.
    // At 30000/1001 frame 1 starts at 33366666 ns and frame 2 at 66733333 ns, which makes the
    // duration of frame 1 33366667 ns.
    const GstClockTime pts = gst_util_uint64_scale(s.frames, fpsD * GST_SECOND, fpsN);
    const GstClockTime next = gst_util_uint64_scale(s.frames + 1, fpsD * GST_SECOND, fpsN);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = next - pts;
  } else {
    // A still starts at 0 and gets no duration.
    GST_BUFFER_PTS(buffer) = 0;
  }
  GST_BUFFER_OFFSET(buffer) = s.frames;
  GST_BUFFER_OFFSET_END(buffer) = s.frames + 1;
  ++s.frames;
  *out = buffer;
  return GST_FLOW_OK;
}

}  // namespace

static void trelm_src_class_init(TrelmSrcClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  trelm::gst::InstallRegionProperties(object, "The region file to produce");
  g_object_class_install_property(
      object, PROP_IS_LIVE,
      g_param_spec_boolean("is-live", "Is live", "Produce frames in real time, as a live source",
                           FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      element, "Region source", "Source/Video",
      "Produces a region file (a prepared graphic layout with texts) as BGRA video with alpha",
      "TrelmRegion");
  // The only format offered is the byte order StraightImage returns, so Create can copy rows
  // without converting them.
  GstCaps* caps = gst_caps_from_string(GST_VIDEO_CAPS_MAKE("BGRA"));
  gst_element_class_add_pad_template(
      element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);

  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  base->start = Start;
  base->fixate = Fixate;
  base->set_caps = SetCaps;
  base->get_times = GetTimes;
  GST_PUSH_SRC_CLASS(klass)->create = Create;
}

static void trelm_src_init(TrelmSrc* self) {
  self->state = new SourceState();
  // Gives `info` a defined state until SetCaps fills it.
  gst_video_info_init(&self->state->info);
  // Segments are in time, to match the timestamps Create sets.
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
