// What both elements share between the thread that sets their properties and the streaming
// thread: the region's settings, each with a flag that says it changed since the streaming thread
// last applied it (under the element's object lock), and the posting of what went wrong.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "hosts/gstreamer/region_layer.h"

namespace trelm::gst {

struct RegionSettings {
  std::string location;
  std::string texts;
  bool fillGrid = false;
  bool locationChanged = true;
  bool textsChanged = true;
  bool fillGridChanged = true;
};

// The properties both elements have, with these ids; each element numbers its own after them.
enum RegionProperty : guint { kPropLocation = 1, kPropTexts, kPropFillGrid, kPropFirstOwn };

// Installs location (described by `locationBlurb`), texts and fill-grid, changeable while
// playing.
void InstallRegionProperties(GObjectClass* klass, const char* locationBlurb);

// Sets or reads one of them, with the element's object lock held; false for another id.
bool SetRegionProperty(RegionSettings& settings, guint id, const GValue* value);
bool GetRegionProperty(const RegionSettings& settings, guint id, GValue* value);

// Takes the changed settings (under the element's object lock) and applies them to `layer` in
// the calling streaming thread: a new location is opened (its failure posted as an element
// warning, or returned as false when `openFailureIsError`, having posted an element error), new
// texts are applied (fields naming no text box posted as warnings), a new fill grid is set.
// `reopened`, when given, tells whether a new location was taken.
bool ApplySettings(GstElement* element, RegionSettings& settings, RegionLayer& layer,
                   bool openFailureIsError, bool* reopened = nullptr);

}  // namespace trelm::gst
