/*
 * Builds the four streams of a test region from nested, tagged records. The small helpers work
 * from the inside out: text records go into paragraphs, paragraphs into pages, pages into an
 * object's data, and objects into one list. The tree stream then refers to those objects by id, so
 * ids in the two streams must be kept in step. RichRegionStreams aims at variety of records,
 * ManyObjectsStreams at number and depth, and both share the window, region and list-head helpers.
 */
#include "tests/hardening/rich_region.h"

#include <stdexcept>
#include <string>

#include "tools/writer/record_builder.h"

namespace trelm::hardening {

using trelm::writer::RecordBuilder;

// Returns a reference into the caller's struct, so a test can alter a stream in place. The
// numbering must stay the same as in StreamName, which answers "?" for a bad index where this
// throws.
std::vector<std::uint8_t>& StreamAt(RegionStreams& streams, std::size_t i) {
  switch (i) {
    case 0:
      return streams.window;
    case 1:
      return streams.region;
    case 2:
      return streams.objects;
    case 3:
      return streams.tree;
  }
  throw std::out_of_range("RegionStreams index");
}

const char* StreamName(std::size_t i) {
  static const char* const kNames[kStreamCount] = {
      writer::kRegionWindowStream, writer::kRegionStream, writer::kManagerObjectStream,
      writer::kManagerTreeStream};
  return i < kStreamCount ? kNames[i] : "?";
}

namespace {

RecordBuilder WideTextRecord(std::int32_t id, std::int32_t param, std::u16string_view text) {
  return RecordBuilder().I32(id).I32(param).Utf16(text);
}

// 2-byte cells, one single-byte character in the first byte of each.
RecordBuilder CodePageTextRecord(std::int32_t id, std::int32_t param, std::string_view text) {
  RecordBuilder r;
  r.I32(id).I32(param);
  // The cast keeps a char above 0x7F from being sign-extended into the second byte of its cell.
  for (char c : text) r.U16(static_cast<std::uint8_t>(c));
  return r;
}

RecordBuilder Paragraph(std::initializer_list<RecordBuilder> strings, std::int32_t v3202 = 1,
                        std::int32_t v3203 = 1) {
  RecordBuilder p;
  p.Int(3202, v3202).Int(3203, v3203).Int(3204, 12).Ints(3205, {1, 2, 3}).Ints(3206, {4, 5, 6});
  // Each element of strings is the content of one 3401 record and may itself hold several text
  // records.
  for (const RecordBuilder& s : strings) p.Record(3401, s);
  return p;
}

RecordBuilder ObjectRecord(std::int32_t type, std::int32_t id,
                           std::initializer_list<std::int32_t> rect, const RecordBuilder& data,
                           std::int32_t dataTag = 9201) {
  RecordBuilder o;
  o.Header(9102, 4).I32(type).Int(9103, id).Ints(9104, rect);
  // Empty data leaves the data record out altogether, rather than writing one with no payload.
  if (data.size() > 0) o.Record(dataTag, data);
  return o;
}

RecordBuilder ShapeData(std::int32_t drawId) {
  return RecordBuilder().Header(9202, 4).I32(drawId);
}

RecordBuilder ReferenceGroup(std::string_view name, std::int32_t flags, std::int32_t objectId) {
  return RecordBuilder().String(10202, name).Int(10203, flags).Int(10204, objectId);
}

RecordBuilder WindowStream() {
  RecordBuilder w;
  w.String(3002, "Main window");
  w.Header(3003, 16).I32(1).I32(2).I32(3).I32(4);
  w.Record(3999, RecordBuilder().Ansi("skip!!"));
  return w;
}

RecordBuilder RegionStream(std::int32_t width, std::int32_t height) {
  RecordBuilder r;
  r.Int(3004, 0x00336699).String(3006, "effects\\glow.fx").Int(3007, width).Int(3008, height);
  r.Int(3009, 0x41000000).Int(3998, 7);
  return r;
}

// Appends to the caller's builder and leaves container 9000 open. The caller adds its objects to
// that same builder and must call End() after the last one.
RecordBuilder ObjectListHead(RecordBuilder& s) {
  s.Record(8000, RecordBuilder().I32(1).I32(2));  // before the list: skipped whatever its tag
  s.Begin(9000).String(9001, writer::kObjectListSignature);
  return s;
}

}  // namespace

// Object ids run from 1 to 12: text boxes 1 and 2, shapes 3 to 10, the vector list 11, and the
// hidden text box 12. The tree below names 1 to 11, which leaves the two text boxes that
// kRichTextBoxes promises.
RegionStreams RichRegionStreams(std::int32_t width, std::int32_t height) {
  RegionStreams out;
  out.window = WindowStream().bytes();
  out.region = RegionStream(width, height).bytes();

  RecordBuilder objects;
  ObjectListHead(objects);
  {
    // Two pages; the first has two paragraphs, one with a wide and a code-page run.
    RecordBuilder page1;
    page1.Header(5102, 16).I32(1).I32(2).I32(3).I32(4);
    page1.Record(3201,
                 Paragraph({RecordBuilder().Record(3404, WideTextRecord(11, 0, u"Hello ")),
                            RecordBuilder().Record(3403, CodePageTextRecord(12, 0, "World"))}));
    // One string record holding both kinds of text record under the same id, followed by an
    // unknown record.
    page1.Record(3201, Paragraph({RecordBuilder()
                                      .Record(3403, CodePageTextRecord(13, 1, "x"))
                                      .Record(3404, WideTextRecord(13, 1, u"second"))
                                      .Record(3999, RecordBuilder().I32(0))}));
    page1.Record(7777, RecordBuilder().I32(5));
    RecordBuilder page2;
    page2.Record(3201,
                 Paragraph({RecordBuilder().Record(3404, WideTextRecord(14, 0, u"page two"))}));
    RecordBuilder data;
    data.Ints(5002, {7, 8})
        .Record(5101, page1)
        .Record(5101, page2)
        .Record(5999, RecordBuilder().I32(1));
    objects.Record(9101, ObjectRecord(1, 1, {2, 3, 40, 20}, data));
  }
  {
    RecordBuilder page;
    page.Record(3201, Paragraph({RecordBuilder().Record(3404, WideTextRecord(21, 0, u"Name"))}));
    // This text box stores its data under tag 9301 instead of the default 9201, so both tags occur
    // in the stream.
    objects.Record(9101,
                   ObjectRecord(1, 2, {4, 24, 60, 40}, RecordBuilder().Record(5101, page), 9301));
  }
  // Each shape's id is its type plus one: type 2 becomes object 3 with rectangle {2,2,12,10} and
  // draw id 102, and type 9 becomes object 10.
  for (std::int32_t type = 2; type <= 9; ++type) {
    objects.Record(9101, ObjectRecord(type, type + 1, {type, type, type + 10, type + 8},
                                      ShapeData(100 + type)));
  }
  objects.Record(9101,
                 ObjectRecord(10, 11, {0, 0, 30, 30}, ShapeData(200).Header(9203, 4).I32(42)));
  {
    // A text box the tree never names: listed while reading, removed by the filter.
    RecordBuilder page;
    page.Record(3201, Paragraph({RecordBuilder().Record(3404, WideTextRecord(31, 0, u"hidden"))}));
    objects.Record(9101, ObjectRecord(1, 12, {0, 0, 8, 8}, RecordBuilder().Record(5101, page)));
  }
  // The 4-byte payload here and the 12 bytes of the record after End() (8 of header, 4 of payload)
  // make up the 16 in kRichUnreadTail. Changing either record means changing that constant.
  objects.Record(9500, RecordBuilder().I32(9));  // inside the list: skipped
  objects.End();
  objects.Record(9999, RecordBuilder().I32(0));  // after the container: never read
  out.objects = objects.bytes();

  RecordBuilder tree;
  tree.Begin(10101).Record(10102, RecordBuilder().Utf16(u"Root")).Int(10103, 1);
  {
    // Built innermost first, because a folder must be complete before it is added to the one
    // around it. The nesting is Root, Folder A, Inner.
    RecordBuilder inner;
    inner.String(10102, "Inner").Int(10103, 0);
    // Object 2 is referred to by tag 10301 here and by 10201 in the root, so both kinds of
    // reference are present.
    inner.Record(10301, ReferenceGroup("Body", 1, 2));
    for (std::int32_t id = 3; id <= 11; ++id) inner.Record(10201, ReferenceGroup("", 1, id));
    RecordBuilder folder;
    folder.String(10102, "Folder A").Int(10103, 0);
    folder.Record(10201, ReferenceGroup("Title", 1, 1));
    folder.Record(10101, inner);
    folder.Record(10998, RecordBuilder().I32(3));
    tree.Record(10101, folder);
  }
  tree.Record(10201, ReferenceGroup("Body", 1, 2));  // named twice: drawn twice
  // Must stay the last record of the root: its 4-byte payload is the tree's entry in
  // kRichUnreadTail.
  tree.Record(10999, RecordBuilder().I32(0));
  tree.End();
  out.tree = tree.bytes();
  return out;
}

RegionStreams ManyObjectsStreams(int objects, int folders) {
  RegionStreams out;
  out.window = WindowStream().bytes();
  out.region = RegionStream(32, 32).bytes();

  RecordBuilder list;
  ObjectListHead(list);
  for (int i = 0; i < objects; ++i) {
    const std::int32_t id = i + 1;
    // Keeps the top left corner on the 32 x 32 canvas, though the rectangle may reach past the
    // edge: object 31 starts at 31.
    const std::int32_t at = i % 32;
    if (i % 4 == 0) {
      const std::string text = "text " + std::to_string(i);
      RecordBuilder page;
      page.Record(3201, Paragraph({RecordBuilder().Record(3403, CodePageTextRecord(id, 0, text))}));
      list.Record(
          9101, ObjectRecord(1, id, {at, at, at + 8, at + 8}, RecordBuilder().Record(5101, page)));
    } else {
      // Multiples of 4 went to the text boxes, so i % 8 is 1, 2, 3, 5, 6 or 7 here and the types
      // are 3, 4, 5, 7, 8 and 9.
      list.Record(9101, ObjectRecord(2 + i % 8, id, {at, at, at + 4, at + 4}, ShapeData(id)));
    }
  }
  list.End();
  out.objects = list.bytes();

  // The innermost folder holds every reference group; `folders` folders enclose it, each one
  // record 10102 and the folder inside it.
  RecordBuilder refs;
  for (int i = 0; i < objects; ++i) {
    // The test on i must match the one that chose text boxes above, and i + 1 is the object's id:
    // i = 4 gives "box4" for object 5.
    refs.Record(10201, ReferenceGroup(i % 4 == 0 ? "box" + std::to_string(i) : "", 1, i + 1));
  }
  // An 8-byte record header plus the single character of the name "f". A longer name needs this
  // number changed too.
  const std::int32_t nameRecord = 8 + 1;
  std::vector<std::int32_t> payload(static_cast<std::size_t>(folders) + 1);
  for (int k = 1; k <= folders; ++k) {
    // Payload size of folder k, counted from the innermost, without its own header. With 100 bytes
    // of references, payload[1] is 9 + 100 = 109 and payload[2] is 9 + 8 + 109 = 126. Entry 0 is
    // unused.
    payload[k] =
        nameRecord + (k == 1 ? static_cast<std::int32_t>(refs.size()) : 8 + payload[k - 1]);
  }
  RecordBuilder level;
  // With the sizes known, headers can be written outermost first and the references appended once,
  // instead of being copied again for every enclosing folder. With no folders the loop does
  // nothing and the references land directly in the root.
  for (int k = folders; k >= 1; --k) level.Header(10101, payload[k]).String(10102, "f");
  level.Bytes(refs.bytes());
  RecordBuilder tree;
  tree.Begin(10101).Bytes(level.bytes()).End();
  out.tree = tree.bytes();
  return out;
}

}  // namespace trelm::hardening
