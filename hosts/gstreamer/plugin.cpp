// libgsttrelm.so: the trelmoverlay and trelmsrc elements.
#include <gst/gst.h>

#include "hosts/gstreamer/trelm_overlay.h"
#include "hosts/gstreamer/trelm_src.h"

static gboolean plugin_init(GstPlugin* plugin) {
  // Rank none keeps autoplugging from choosing the elements, so pipelines have to name them. If
  // the first registration fails, the second is not tried and the plugin does not load.
  return gst_element_register(plugin, "trelmoverlay", GST_RANK_NONE, TRELM_TYPE_OVERLAY) &&
         gst_element_register(plugin, "trelmsrc", GST_RANK_NONE, TRELM_TYPE_SRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, trelm,
                  "Regions (prepared graphic layouts with texts) over video and as video",
                  plugin_init, TRELM_VERSION, "Proprietary", "TrelmRegion", "TrelmRegion")
