#include "hosts/gstreamer/element_settings.h"

namespace trelm::gst {

bool ApplySettings(GstElement* element, RegionSettings& settings, RegionLayer& layer,
                   bool openFailureIsError, bool* reopened) {
  GST_OBJECT_LOCK(element);
  const RegionSettings taken = settings;
  settings.locationChanged = settings.textsChanged = settings.fillGridChanged = false;
  GST_OBJECT_UNLOCK(element);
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
  if (taken.locationChanged || taken.textsChanged) {
    std::vector<std::string> warnings;
    std::string error;
    if (!layer.ApplyTexts(taken.texts, warnings, error)) warnings.push_back(error);
    for (const std::string& warning : warnings) {
      GST_ELEMENT_WARNING(element, RESOURCE, SETTINGS, ("%s", warning.c_str()), (nullptr));
    }
  }
  if (taken.locationChanged || taken.fillGridChanged) layer.SetFillGrid(taken.fillGrid);
  return ok || !openFailureIsError;
}

}  // namespace trelm::gst
