// trelmoverlay: draws a region over every frame of packed RGB video (BGRA, BGRx, RGBA, RGBx,
// ARGB, xRGB), scaled to the frame. The region is drawn again only when one of its properties
// changed; every other frame is one blend of the cached image over the spans it covers. `visible`
// fades the graphic in or out over `fade` milliseconds of stream time, so that the same stream
// shows the same fade every time.
#pragma once

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS
#define TRELM_TYPE_OVERLAY (trelm_overlay_get_type())
G_DECLARE_FINAL_TYPE(TrelmOverlay, trelm_overlay, TRELM, OVERLAY, GstVideoFilter)
G_END_DECLS
