/*
 * Carries region settings from the thread that sets properties to the streaming thread that owns
 * the drawing work. Setting a property only stores the value and raises its flag; ApplySettings
 * later takes a copy, lowers the flags and does the slow work on the layer from that copy. The
 * flags start raised, so the first ApplySettings applies everything.
 */
#include "hosts/gstreamer/element_settings.h"

namespace trelm::gst {

// The class's set_property and get_property must be in place before this call, as GObject checks
// for them. G_PARAM_STATIC_STRINGS makes it keep the pointers uncopied, so `locationBlurb` must
// live as long as the class.
void InstallRegionProperties(GObjectClass* klass, const char* locationBlurb) {
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                              GST_PARAM_MUTABLE_PLAYING);
  g_object_class_install_property(
      klass, kPropLocation,
      g_param_spec_string("location", "Location", locationBlurb, nullptr, flags));
  g_object_class_install_property(
      klass, kPropTexts,
      g_param_spec_string("texts", "Texts",
                          "Texts of the region's text boxes as a structure: "
                          "texts,ID=\"text\",... (text boxes it does not name keep the file's "
                          "text; an ID that no text box has is reported as a warning)",
                          nullptr, flags));
  g_object_class_install_property(
      klass, kPropFillGrid,
      g_param_spec_boolean("fill-grid", "Fill grid",
                           "Draw the light and dark checkerboard behind the region", FALSE, flags));
}

bool SetRegionProperty(RegionSettings& settings, guint id, const GValue* value) {
  switch (id) {
    case kPropLocation: {
      const char* location = g_value_get_string(value);
      settings.location = location ? location : "";
      // Raised without comparing values, so setting the same location again opens the file anew.
      settings.locationChanged = true;
      return true;
    }
    case kPropTexts: {
      const char* texts = g_value_get_string(value);
      settings.texts = texts ? texts : "";
      settings.textsChanged = true;
      return true;
    }
    case kPropFillGrid:
      settings.fillGrid = g_value_get_boolean(value);
      settings.fillGridChanged = true;
      return true;
    default:
      return false;
  }
}

bool GetRegionProperty(const RegionSettings& settings, guint id, GValue* value) {
  switch (id) {
    case kPropLocation:
      g_value_set_string(value, settings.location.c_str());
      return true;
    case kPropTexts:
      g_value_set_string(value, settings.texts.c_str());
      return true;
    case kPropFillGrid:
      g_value_set_boolean(value, settings.fillGrid);
      return true;
    default:
      return false;
  }
}

bool ApplySettings(GstElement* element, RegionSettings& settings, RegionLayer& layer,
                   bool openFailureIsError, bool* reopened) {
  GST_OBJECT_LOCK(element);
  // Copy and clearing share one lock hold: a property set after the unlock raises its flag again
  // and waits for the next call instead of being lost. The lock must be released before the
  // messages below, since posting takes it too and it is not recursive.
  const RegionSettings taken = settings;
  settings.locationChanged = settings.textsChanged = settings.fillGridChanged = false;
  GST_OBJECT_UNLOCK(element);
  // Set before the open is tried, so it is true even when the open fails.
  if (reopened) *reopened = taken.locationChanged;

  bool ok = true;
  if (taken.locationChanged) {
    std::string error;
    if (taken.location.empty()) {
      if (openFailureIsError) {
        GST_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND,
                          ("No region file given: set the location property."), (nullptr));
        return false;
      }
      // Without `openFailureIsError` an empty location counts as no failure: the result is not
      // looked at and nothing is posted.
      layer.Open({}, error);
    } else if (!layer.Open(taken.location, error)) {
      if (openFailureIsError) {
        GST_ELEMENT_ERROR(
            element, RESOURCE, OPEN_READ,
            ("Cannot open the region file \"%s\": %s", taken.location.c_str(), error.c_str()),
            (nullptr));
        return false;
      }
      GST_ELEMENT_WARNING(element, RESOURCE, OPEN_READ,
                          ("Cannot open the region file \"%s\": %s; nothing is drawn",
                           taken.location.c_str(), error.c_str()),
                          (nullptr));
      ok = false;
    }
  }
  // A new location also brings back the stored texts and grid: if only the location changes, the
  // texts set earlier are still applied to the layer after the open.
  if (taken.locationChanged || taken.textsChanged) {
    std::vector<std::string> warnings;
    std::string error;
    // A failure here becomes one more warning after those already collected and does not alter the
    // return value.
    if (!layer.ApplyTexts(taken.texts, warnings, error)) warnings.push_back(error);
    for (const std::string& warning : warnings) {
      GST_ELEMENT_WARNING(element, RESOURCE, SETTINGS, ("%s", warning.c_str()), (nullptr));
    }
  }
  if (taken.locationChanged || taken.fillGridChanged) layer.SetFillGrid(taken.fillGrid);
  // `ok` is false here only after a failure posted as a warning, which still returns true; false
  // comes from the two error exits above.
  return ok || !openFailureIsError;
}

}  // namespace trelm::gst
