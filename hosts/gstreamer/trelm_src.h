// trelmsrc: the region as BGRA video with alpha (straight, as video with alpha is passed on) at
// a framerate, for keying or mixing downstream. The frame size is the region's unless the caps
// downstream ask for another (the region is then scaled); live when `is-live` is set. Its
// properties may change while it plays; a change shows in the next frame and costs one draw.
#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS
#define TRELM_TYPE_SRC (trelm_src_get_type())
G_DECLARE_FINAL_TYPE(TrelmSrc, trelm_src, TRELM, SRC, GstPushSrc)
G_END_DECLS
