/*
 * Draws the region once with an engine that only listens, then reports photo styles whose text did
 * not reach the engine or came after the shape. ReadEngineData supplies the table that tells which
 * drawn shapes show such a photo, and the loaded region supplies the groups to draw.
 * ListeningEngine joins the two: SetText adds the current style to `named`, and each photo shape
 * is checked against that set at the moment it is drawn.
 */
#include "tools/trelm/photo_text_check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "engine/engine_data.h"
#include "platform/cfb/compound_file.h"
#include "platform/cfb/utf8.h"
#include "platform/plain_object.h"
#include "region/region.h"
#include "render/draw_elements.h"
#include "tools/trelm/engine_registration.h"

namespace trelm::tool {
namespace {

// An engine that draws nothing and notes, in call order, which pages of the photo text styles
// reached it and which shapes showing their photos were drawn.
class ListeningEngine final
    : public com::PlainObject<com::Implements<IRenderEngine, IID_IRenderEngine>> {
 public:
  explicit ListeningEngine(const engine::EngineData& data) : m_data(data) {}

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) override {
    // SetText is not given a style, so the last value set here is kept for it and must arrive
    // first.
    m_style = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndText() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetText(BSTR, LONG, LONG) override {
    named.insert(m_style);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderText(RECT*, RECT*, RECT*, BYTE*, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RenderShape(LONG, RECT*, RECT*, RECT*, LONG drawId, BYTE*,
                                        LONG) override {
    Shown(drawId);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT*, RECT*, RECT*, LONG vectorId, LONG drawId, BYTE*,
                                             LONG) override {
    const engine::VectorList* list = m_data.FindVectorList(vectorId);
    // A list that is not found, or whose fillArgb is not 0, does not count as showing the image.
    if (list && list->fillArgb == 0) Shown(drawId);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT*, BYTE*, LONG, BSTR, LONG) override {
    return S_OK;
  }

  // The text styles whose pages reached the engine, and for each photo style, whether a shape
  // showing it was drawn before any of its pages.
  std::set<std::int32_t> named;
  std::map<std::int32_t, bool> early;

 private:
  void Shown(std::int32_t drawId) {
    const engine::ImageFill* image = m_data.FindImageFill(drawId);
    if (!image || image->source != engine::ImageSource::TextStyle) return;
    const bool before = named.count(image->textStyleId) == 0;
    // One early shape is enough: with one shape before the text and another after it, `before` is
    // true and then false, and the entry stays true.
    auto [it, added] = early.emplace(image->textStyleId, before);
    if (!added) it->second = it->second || before;
  }

  // Not owned. CheckPhotoTexts declares the data before the region, so it is destroyed after it.
  const engine::EngineData& m_data;
  LONG m_style = 0;
};

bool ReadEngineData(const std::string& utf8Path, engine::EngineData& data) {
  std::unique_ptr<cfb::CompoundFile> file;
  cfb::EntryInfo entry;
  std::vector<std::uint8_t> bytes;
  // Each step needs the result of the one before, so the chain stops at the first failure; the
  // caller learns only that there is no engine data.
  return cfb::CompoundFile::OpenFile(utf8Path, file).ok() &&
         file->FindPath(std::string_view("Engine Storage/Engine Stream"), entry).ok() &&
         entry.type == cfb::EntryType::Stream && file->ReadStream(entry.index, bytes).ok() &&
         data.Parse(bytes.data(), bytes.size()) == S_OK;
}

// The text boxes whose first page would take `style` but whose colour or size keep it from the
// engine: the colour 0 of a designer who made the page invisible that way.
bool SilencedPage(const CRgnRegion& region, std::int32_t style) {
  for (const CRgnObject& object : region.objects) {
    if (object.type != kRgnTextBox) continue;
    for (const CRgnPage& page : object.pages) {
      // front() needs a paragraph. Every page is looked at by its first paragraph, and one match
      // is enough.
      if (page.paragraphs.empty()) continue;
      const CRgnParagraph& p = page.paragraphs.front();
      if (p.triple3205[0] == style && (p.value3202 == 0 || p.value3203 == 0)) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> CheckPhotoTexts(const std::string& utf8Path) {
  std::vector<std::string> problems;
  engine::EngineData data;
  // An unreadable file gives the same empty list as one without photo styles, and so do the
  // failures below: an empty result does not show that the check ran.
  if (!ReadEngineData(utf8Path, data) || data.ImageTextStyles().empty()) return problems;
  // Declared before the region, so the registration lasts until the region is gone.
  EngineRegistration idle;
  if (FAILED(idle.Register("none"))) return problems;
  CRgnRegion region;
  const std::optional<std::u16string> wide = cfb::Utf8ToUtf16(utf8Path);
  if (!wide) return problems;
  const WideString path(wide->begin(), wide->end());
  if (FAILED(region.Load(path.c_str()))) return problems;
  auto* listener = new ListeningEngine(data);
  // The region takes over the reference made by `new`; the raw pointer is read below while the
  // region still lives.
  region.engine.Attach(listener);
  // A buffer of one pixel: the engine that listens never writes it.
  IntermediatePixel pixel{};
  const RECT draw{0, 0, 1, 1};
  for (const CRgnGroup& group : region.groups) {
    DrawGroup(group, reinterpret_cast<BYTE*>(&pixel), draw);
  }
  // Only styles with a drawn shape have an entry, so a photo that no shape shows is not reported.
  // The map puts the messages in ascending order of style.
  for (const auto& [style, early] : listener->early) {
    const std::string which = "the photo of text style " + std::to_string(style);
    // Tested before `early`, because a style that was never named is marked early as well.
    if (listener->named.count(style) == 0) {
      problems.push_back(
          which + " is named by no page that reaches the engine: its text box is missing or " +
          "hidden" +
          (SilencedPage(region, style)
               ? ", or its font size or colour (value3202, value3203) is 0: the system skips "
                 "such a page; a colour of no opacity such as 0x00FFFFFF hides it and still "
                 "hands its text to the engine"
               : "") +
          "; the shape shows its fallback");
    } else if (early) {
      problems.push_back(which +
                         " is shown before its text box is drawn: a new text shows a draw late; "
                         "put the text box before the shape in the tree");
    }
  }
  return problems;
}

}  // namespace trelm::tool
