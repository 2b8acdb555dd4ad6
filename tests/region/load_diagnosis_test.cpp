// The sentences of a load's diagnosis: the particulars each step carries, what stands in for
// the storage's words when it gave none, and the cause a host is told.
#include "region/load_diagnosis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using trelm::region::CauseOf;
using trelm::region::Describe;
using trelm::region::LoadCause;
using trelm::region::LoadDiagnosis;
using trelm::region::LoadStep;

// The optional particulars of a diagnosis, with defaults that mean "nothing to report", so that a
// row of the table names only what matters to it. Rows use designated initializers, which must
// follow the order of these members; reordering them breaks the table.
struct Fields {
  const OLECHAR* stream = nullptr;
  std::uint64_t offset = 0;
  const char* detail = "";
  HRESULT readFailure = S_OK;
  bool allocationFailed = false;
};

// Copies every field over, so a row that gives no Fields describes a failure known by its step and
// code alone.
LoadDiagnosis Make(LoadStep step, HRESULT code, Fields f = {}) {
  LoadDiagnosis d;
  d.step = step;
  d.code = code;
  d.stream = f.stream;
  d.offset = f.offset;
  d.detail = f.detail;
  d.readFailure = f.readFailure;
  d.allocationFailed = f.allocationFailed;
  return d;
}

TEST(LoadDiagnosis, SentencesCarryTheirParticulars) {
  const OLECHAR* const objects = OLESTR("Manager Object Stream");
  // Each row pairs a diagnosis with its cause and its exact sentence. Several rows differ in one
  // field only, to show which field decides. E_OUTOFMEMORY while reading means an unknown object
  // type unless allocationFailed is set. A failed readFailure outranks the short read it led to:
  // the sentence then gives 0x8003001E and drops the offset, because the record itself is not to
  // blame. STG_E_FILENOTFOUND means a missing file at the File step but a file of another kind at
  // the storage and stream steps.
  const struct {
    LoadDiagnosis diagnosis;
    LoadCause cause;
    const char* sentence;
  } cases[] = {
      {Make(LoadStep::None, S_OK), LoadCause::None, ""},
      {Make(LoadStep::Path, E_INVALIDARG), LoadCause::NoSuchFile, "no such file"},
      {Make(LoadStep::File, STG_E_FILENOTFOUND), LoadCause::NoSuchFile, "no such file"},
      {Make(LoadStep::File, STG_E_FILENOTFOUND, {.detail = "the path names a directory"}),
       LoadCause::NoSuchFile, "not a file (the path names a directory)"},
      {Make(LoadStep::File, STG_E_FILEALREADYEXISTS), LoadCause::NotCompoundFile,
       "not a compound file"},
      {Make(LoadStep::File, STG_E_FILEALREADYEXISTS,
            {.detail = "byte order 0xFEFF, expected 0xFFFE"}),
       LoadCause::NotCompoundFile, "not a compound file (byte order 0xFEFF, expected 0xFFFE)"},
      // Without the storage's words, the code.
      {Make(LoadStep::File, STG_E_DOCFILECORRUPT), LoadCause::DamagedFile,
       "damaged compound file (0x80030109)"},
      {Make(LoadStep::File, STG_E_SHAREVIOLATION), LoadCause::DamagedFile,
       "cannot read the file (0x80030020)"},
      {Make(LoadStep::RegionStorage, STG_E_FILENOTFOUND), LoadCause::NotRegionFile,
       "not a region file: no storage \"Region Storage\""},
      {Make(LoadStep::RegionStorage, STG_E_DOCFILECORRUPT,
            {.detail = "directory links to an entry that is neither storage nor stream"}),
       LoadCause::DamagedFile,
       "damaged compound file (directory links to an entry that is neither storage nor stream)"},
      {Make(LoadStep::OpenStream, STG_E_FILENOTFOUND, {.stream = OLESTR("Manager Tree Stream")}),
       LoadCause::NotRegionFile,
       "not a region file: no stream \"Manager Tree Stream\" in \"Region Storage\""},
      {Make(LoadStep::OpenStream, STG_E_DOCFILECORRUPT,
            {.stream = OLESTR("Region Stream"), .detail = "sector chain of a stream loops"}),
       LoadCause::DamagedFile, "damaged stream \"Region Stream\" (sector chain of a stream loops)"},
      {Make(LoadStep::ReadStream, RGN_E_SHORTREAD, {.stream = objects, .offset = 120}),
       LoadCause::DamagedStream,
       "damaged record at offset 120 of stream \"Manager Object Stream\": the stream ends inside "
       "a record"},
      // The object list answers an unknown object type as memory exhaustion: it is damage.
      {Make(LoadStep::ReadStream, E_OUTOFMEMORY, {.stream = objects, .offset = 64}),
       LoadCause::DamagedStream,
       "damaged record at offset 64 of stream \"Manager Object Stream\": an object of unknown "
       "type"},
      {Make(LoadStep::ReadStream, E_OUTOFMEMORY, {.stream = objects, .allocationFailed = true}),
       LoadCause::OutOfMemory, "out of memory"},
      {Make(LoadStep::ReadStream, RGN_E_SHORTREAD,
            {.stream = objects, .offset = 8, .readFailure = STG_E_READFAULT}),
       LoadCause::DamagedStream, "cannot read stream \"Manager Object Stream\" (0x8003001E)"},
      {Make(LoadStep::ReadStream, static_cast<HRESULT>(0x80041234u),
            {.stream = OLESTR("Region Stream"), .offset = 8}),
       LoadCause::DamagedStream,
       "damaged record at offset 8 of stream \"Region Stream\": the reader failed with "
       "0x80041234"},
      {Make(LoadStep::File, STG_E_INSUFFICIENTMEMORY), LoadCause::OutOfMemory, "out of memory"},
      {Make(LoadStep::Engine, REGDB_E_CLASSNOTREG), LoadCause::Engine,
       "the render engine could not be created (0x80040154)"},
      {Make(LoadStep::EngineFile, static_cast<HRESULT>(0x80041234u)), LoadCause::Engine,
       "the render engine refused the file (0x80041234)"},
  };
  for (const auto& c : cases) {
    // The cause is coarser than the sentence: a sharing violation and a corrupt file share
    // DamagedFile but read differently. The sentence is printed on failure because the rows have
    // no names.
    EXPECT_EQ(CauseOf(c.diagnosis), c.cause) << c.sentence;
    // Compared whole, so a change of wording, of punctuation or of the eight upper-case hex digits
    // of a code has to be made here too.
    EXPECT_EQ(Describe(c.diagnosis), c.sentence);
  }
}

}  // namespace
