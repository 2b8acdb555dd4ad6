/*
 * A GStreamer video filter that blends a region into each frame in place. Property setters only
 * record values under the object lock; TransformFrame picks them up on the streaming thread, works
 * out the fade's opacity for the frame's stream time, gets the cached image from the layer and
 * blends it. Start resets the fade and has the file opened again. The C++ state hangs off the
 * GObject instance, created in trelm_overlay_init and deleted in Finalize.
 */
#include "hosts/gstreamer/trelm_overlay.h"

#include <gst/video/video.h>

#include <new>
#include <string>

#include "hosts/gstreamer/element_settings.h"
#include "hosts/gstreamer/overlay_blend.h"
#include "hosts/gstreamer/region_layer.h"

namespace {

using trelm::gst::ByteOrder;

// Numbered from kPropFirstOwn on, after the ids of the shared region properties, which the setter
// and getter try first.
enum { PROP_VISIBLE = trelm::gst::kPropFirstOwn, PROP_FADE };

// The streaming thread's state; properties live in `settings` and the visible/fade pair, both
// under the object lock.
struct OverlayState {
  trelm::gst::RegionSettings settings;
  bool visible = true;
  guint fadeMs = 0;
  // Set by the property setter and taken by the next TransformFrame, which alone knows the stream
  // time at which the fade has to start.
  bool visibleChanged = false;

  trelm::gst::RegionLayer layer;
  // The fade: from `fadeFrom` at stream time `fadeStart` to `fadeTo` over `fadeLength`; opacity
  // 0 to 255.
  std::uint32_t fadeFrom = 255, fadeTo = 255;
  // While this is not a valid time no fade runs, and the opacity is fadeTo.
  GstClockTime fadeStart = GST_CLOCK_TIME_NONE;
  GstClockTime fadeLength = 0;
  bool drawFailed = false;  // a failed draw is reported once, not for every frame
};

// The opacity at stream time `t`.
std::uint32_t OpacityAt(const OverlayState& s, GstClockTime t) {
  // With no length, no start or no time for the frame there is nothing to interpolate, so the
  // final value holds.
  if (s.fadeLength == 0 || !GST_CLOCK_TIME_IS_VALID(s.fadeStart) || !GST_CLOCK_TIME_IS_VALID(t)) {
    return s.fadeTo;
  }
  if (t <= s.fadeStart) return s.fadeFrom;
  const GstClockTime elapsed = t - s.fadeStart;
  if (elapsed >= s.fadeLength) return s.fadeTo;
  // Signed, because the difference is negative when fading out. A quarter of the way, 0 to 255
  // gives 63 and 255 to 0 gives 192, as the division truncates towards zero.
  const std::int64_t from = s.fadeFrom, to = s.fadeTo;
  return static_cast<std::uint32_t>(from + (to - from) * static_cast<std::int64_t>(elapsed) /
                                               static_cast<std::int64_t>(s.fadeLength));
}

// The numbers are byte positions in the order red, green, blue, alpha: in BGRA red is byte 2. The
// formats have to match the caps in trelm_overlay_class_init; a format added only there would end
// in GST_FLOW_NOT_NEGOTIATED.
bool ByteOrderOf(GstVideoFormat format, ByteOrder& order) {
  switch (format) {
    case GST_VIDEO_FORMAT_BGRA:
    case GST_VIDEO_FORMAT_BGRx:
      order = {2, 1, 0, 3};
      return true;
    case GST_VIDEO_FORMAT_RGBA:
    case GST_VIDEO_FORMAT_RGBx:
      order = {0, 1, 2, 3};
      return true;
    case GST_VIDEO_FORMAT_ARGB:
    case GST_VIDEO_FORMAT_xRGB:
      order = {1, 2, 3, 0};
      return true;
    default:
      return false;
  }
}

}  // namespace

// GObject allocates this struct as zeroed memory and runs no C++ constructors, so members that
// need one live behind `state`. The parent has to stay the first member.
struct _TrelmOverlay {
  GstVideoFilter parent;
  OverlayState* state;
};

G_DEFINE_TYPE(TrelmOverlay, trelm_overlay, GST_TYPE_VIDEO_FILTER)

namespace {

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  TrelmOverlay* self = TRELM_OVERLAY(object);
  OverlayState& s = *self->state;
  GST_OBJECT_LOCK(self);
  if (!trelm::gst::SetRegionProperty(s.settings, id, value)) {
    switch (id) {
      case PROP_VISIBLE:
        s.visible = g_value_get_boolean(value);
        // Set even if the value is the same; the fade then runs from the current opacity to the
        // target it already had.
        s.visibleChanged = true;
        break;
      case PROP_FADE:
        s.fadeMs = g_value_get_uint(value);
        break;
      default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
  }
  GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  TrelmOverlay* self = TRELM_OVERLAY(object);
  const OverlayState& s = *self->state;
  GST_OBJECT_LOCK(self);
  if (!trelm::gst::GetRegionProperty(s.settings, id, value)) {
    switch (id) {
      case PROP_VISIBLE:
        g_value_set_boolean(value, s.visible);
        break;
      case PROP_FADE:
        g_value_set_uint(value, s.fadeMs);
        break;
      default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
  }
  GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
  delete TRELM_OVERLAY(object)->state;
  // The parent's finalize frees what the base classes hold, so it has to be called, and last.
  G_OBJECT_CLASS(trelm_overlay_parent_class)->finalize(object);
}

gboolean Start(GstBaseTransform* transform) {
  TrelmOverlay* self = TRELM_OVERLAY(transform);
  OverlayState& s = *self->state;
  GST_OBJECT_LOCK(self);
  s.settings.locationChanged = true;  // each start opens the file afresh
  // Equal ends and no start time: the first frame shows the region fully or not at all, without a
  // fade.
  s.fadeTo = s.fadeFrom = s.visible ? 255 : 0;
  s.fadeStart = GST_CLOCK_TIME_NONE;
  s.visibleChanged = false;
  GST_OBJECT_UNLOCK(self);
  s.drawFailed = false;
  return trelm::gst::ApplySettings(GST_ELEMENT(self), s.settings, s.layer, true);
}

// Runs for each frame on the streaming thread. Trouble with the region lets the frame pass without
// the graphic instead of stopping the stream; only an unknown pixel format is an error.
GstFlowReturn TransformFrame(GstVideoFilter* filter, GstVideoFrame* frame) {
  TrelmOverlay* self = TRELM_OVERLAY(filter);
  OverlayState& s = *self->state;
  bool reopened = false;
  trelm::gst::ApplySettings(GST_ELEMENT(self), s.settings, s.layer, false, &reopened);
  if (reopened) s.drawFailed = false;

  // Not a valid time if the buffer has no timestamp or lies outside the segment; OpacityAt then
  // goes straight to the target.
  const GstClockTime t = gst_segment_to_stream_time(&GST_BASE_TRANSFORM(filter)->segment,
                                                    GST_FORMAT_TIME, GST_BUFFER_PTS(frame->buffer));
  GST_OBJECT_LOCK(self);
  const bool visibleChanged = s.visibleChanged;
  const bool visible = s.visible;
  const guint fadeMs = s.fadeMs;
  // Cleared under the same lock as the read, so a change made after this point is kept for the
  // next frame.
  s.visibleChanged = false;
  GST_OBJECT_UNLOCK(self);
  if (visibleChanged) {
    // The fade starts at this frame, from wherever the previous one had got to.
    s.fadeFrom = OpacityAt(s, t);
    // The target, start and length may be replaced only after OpacityAt has read the old ones. A
    // fade-in turned round at opacity 127 goes from 127 to 0 over the full new length.
    s.fadeTo = visible ? 255 : 0;
    s.fadeStart = t;
    s.fadeLength = static_cast<GstClockTime>(fadeMs) * GST_MSECOND;
  }
  const std::uint32_t opacity = OpacityAt(s, t);
  // A hidden region returns before Image, so it is not drawn until it shows.
  if (opacity == 0 || !s.layer.IsOpen()) return GST_FLOW_OK;

  ByteOrder order{};
  if (!ByteOrderOf(GST_VIDEO_FRAME_FORMAT(frame), order)) return GST_FLOW_NOT_NEGOTIATED;
  std::string error;
  const trelm::gst::LayerImage* image =
      s.layer.Image(GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame), order, error);
  if (!image) {
    if (!s.drawFailed) {
      GST_ELEMENT_WARNING(self, STREAM, FAILED, ("Cannot draw the region: %s", error.c_str()),
                          (nullptr));
      // Stays set until the element starts again or the region is reopened.
      s.drawFailed = true;
    }
    return GST_FLOW_OK;
  }
  // The stride comes from the frame, as its rows may be padded beyond width x 4.
  trelm::gst::BlendLayer(*image, order.alpha,
                         static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
                         static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0)), opacity);
  return GST_FLOW_OK;
}

constexpr GParamFlags kPlaying = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

}  // namespace

static void trelm_overlay_class_init(TrelmOverlayClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  trelm::gst::InstallRegionProperties(object, "The region file to draw");
  g_object_class_install_property(
      object, PROP_VISIBLE,
      g_param_spec_boolean("visible", "Visible",
                           "Show the region; a change fades it in or out over `fade`", TRUE,
                           kPlaying));
  g_object_class_install_property(
      object, PROP_FADE,
      g_param_spec_uint("fade", "Fade",
                        "Milliseconds of stream time over which the region fades in and out "
                        "when `visible` changes (0: at once)",
                        0, 600000, 0, kPlaying));

  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      element, "Region overlay", "Filter/Editor/Video",
      "Draws a region file (a prepared graphic layout with texts) over video", "TrelmRegion");
  GstCaps* caps =
      gst_caps_from_string(GST_VIDEO_CAPS_MAKE("{ BGRA, BGRx, RGBA, RGBx, ARGB, xRGB }"));
  gst_element_class_add_pad_template(
      element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(
      element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  // The templates hold their own references to the caps, so the one made here is released.
  gst_caps_unref(caps);

  GST_BASE_TRANSFORM_CLASS(klass)->start = Start;
  // The in-place variant: the base class passes a writable frame, and pixels not blended keep
  // their content.
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame_ip = TransformFrame;
}

static void trelm_overlay_init(TrelmOverlay* self) {
  // Instance init runs before any property is set, so the setters can rely on `state`.
  self->state = new OverlayState();
}
