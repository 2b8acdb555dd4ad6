/*
 * Turns the recorded facts of a failed load into a class of failure and a sentence for a person.
 * CauseOf weighs the step, the codes and the allocation flag; Describe switches on its answer, so
 * the sentence cannot contradict the class, and goes back to the step and codes only to choose the
 * wording. Both only read the diagnosis and keep no state.
 */
#include "region/load_diagnosis.h"

#include "platform/hresult_text.h"

namespace trelm::region {
namespace {

// Stream names are ASCII.
std::string Quoted(const OLECHAR* name) {
  // A null name gives an empty pair of quotes.
  std::string out = "\"";
  for (; name && *name; ++name) out.push_back(static_cast<char>(*name));
  return out + "\"";
}

bool Missing(HRESULT code) {
  return code == STG_E_FILENOTFOUND || code == STG_E_PATHNOTFOUND;
}

bool Exhausted(HRESULT code) {
  return code == E_OUTOFMEMORY || code == STG_E_INSUFFICIENTMEMORY;
}

// The storage's words in parentheses, or the code where it has none.
std::string Particulars(const LoadDiagnosis& d, HRESULT code) {
  return " (" + (d.detail.empty() ? HresultText(code) : d.detail) + ")";
}

// What a record reader's code says about the record it refused.
std::string RecordFault(HRESULT code) {
  // The meanings hold only for codes that came from reading a stream. E_FAIL covers several
  // refusals, among them a wrong tag, a wrong fixed length and groups nested too deep.
  switch (code) {
    case RGN_E_SHORTREAD:
      return "the stream ends inside a record";
    case E_INVALIDARG:
      return "a length out of range";
    case E_FAIL:
      return "a record breaks the format";
    case E_POINTER:
      return "a group names an object that the object list does not hold";
    case E_OUTOFMEMORY:  // the object list's answer to a type outside 1 to 10
      return "an object of unknown type";
    default:
      return "the reader failed with " + HresultText(code);
  }
}

}  // namespace

LoadCause CauseOf(const LoadDiagnosis& d) {
  if (d.step == LoadStep::None) return LoadCause::None;
  // While a stream is read, E_OUTOFMEMORY alone is ambiguous, since an unknown object type gives
  // the same code; there the allocation flag must confirm it. In the other steps the code is
  // enough.
  if (Exhausted(d.code) && (d.allocationFailed || d.step != LoadStep::ReadStream)) {
    return LoadCause::OutOfMemory;
  }
  // Here the stream itself ran out of memory and the record reader reported something else, such
  // as a short read, so the underlying code decides.
  if (d.step == LoadStep::ReadStream && Exhausted(d.readFailure)) return LoadCause::OutOfMemory;
  switch (d.step) {
    case LoadStep::None:
      break;
    case LoadStep::Path:
      return LoadCause::NoSuchFile;
    case LoadStep::Engine:
    case LoadStep::EngineFile:
      return LoadCause::Engine;
    case LoadStep::File:
      if (Missing(d.code)) return LoadCause::NoSuchFile;
      // The platform's structured storage answers a file that is not a compound file so.
      if (d.code == STG_E_FILEALREADYEXISTS) return LoadCause::NotCompoundFile;
      return LoadCause::DamagedFile;
    case LoadStep::RegionStorage:
    case LoadStep::OpenStream:
      // A missing storage or stream means a sound container of another kind; other codes mean that
      // the container could not be read.
      return Missing(d.code) ? LoadCause::NotRegionFile : LoadCause::DamagedFile;
    case LoadStep::ReadStream:
      return LoadCause::DamagedStream;
  }
  // Reached only by a step value without a case of its own, as LoadStep::None has already returned
  // at the top.
  return LoadCause::DamagedFile;
}

std::string Describe(const LoadDiagnosis& d) {
  switch (CauseOf(d)) {
    case LoadCause::None:
      return {};
    case LoadCause::NoSuchFile:
      // Something that is no file stands at the path.
      if (d.step == LoadStep::File && !d.detail.empty()) return "not a file (" + d.detail + ")";
      return "no such file";
    case LoadCause::NotCompoundFile:
      return d.detail.empty() ? "not a compound file" : "not a compound file (" + d.detail + ")";
    case LoadCause::NotRegionFile:
      if (d.step == LoadStep::RegionStorage) {
        return "not a region file: no storage \"Region Storage\"";
      }
      return "not a region file: no stream " + Quoted(d.stream) + " in \"Region Storage\"";
    case LoadCause::DamagedFile:
      // Tested before the step, so that a denied or locked file is not called damaged, even when
      // the refusal came while opening a stream.
      if (d.code == STG_E_ACCESSDENIED || d.code == STG_E_SHAREVIOLATION) {
        return "cannot read the file" + Particulars(d, d.code);
      }
      if (d.step == LoadStep::OpenStream) {
        return "damaged stream " + Quoted(d.stream) + Particulars(d, d.code);
      }
      return "damaged compound file" + Particulars(d, d.code);
    case LoadCause::DamagedStream:
      // The stream's own failure comes first: the record error above it is only its consequence,
      // and the offset would point at a record that may be sound.
      if (FAILED(d.readFailure)) {
        return "cannot read stream " + Quoted(d.stream) + " (" + HresultText(d.readFailure) + ")";
      }
      return "damaged record at offset " + std::to_string(d.offset) + " of stream " +
             Quoted(d.stream) + ": " + RecordFault(d.code);
    case LoadCause::OutOfMemory:
      return "out of memory";
    case LoadCause::Engine:
      if (d.step == LoadStep::EngineFile) {
        return "the render engine refused the file (" + HresultText(d.code) + ")";
      }
      return "the render engine could not be created (" + HresultText(d.code) + ")";
  }
  return "the load failed (" + HresultText(d.code) + ")";
}

}  // namespace trelm::region
