/*
 * Keeps one message per thread for the last failed call and maps failed loads to result codes. A
 * failing call passes its code through Fail, which stores the sentence and hands the code back, so
 * callers can record and return in one expression. Success leaves the stored message alone, so it
 * means something only right after a failure on the same thread.
 */
#include "hosts/c/results.h"

#include <new>

namespace trelm::hosts {
namespace {

thread_local std::string t_lastError;

}  // namespace

trelm_result Fail(trelm_result result, const std::string& detail) {
  try {
    t_lastError = detail.empty() ? trelm_strerror(result) : detail;
  } catch (const std::bad_alloc&) {
    // Assignment that runs out of memory leaves the old string in place; clearing it, which
    // allocates nothing, keeps an earlier failure's sentence from being read as this one's.
    t_lastError.clear();  // the code still tells the cause
  }
  return result;
}

trelm_result FailLoad(const region::LoadDiagnosis& diagnosis) {
  using region::LoadCause;
  // Stays in force for LoadCause::None, so a failed load is not reported as TRELM_OK even when the
  // diagnosis names no cause.
  trelm_result result = TRELM_E_FAILED;
  switch (region::CauseOf(diagnosis)) {
    case LoadCause::None:
      break;
    case LoadCause::NoSuchFile:
      result = TRELM_E_NO_SUCH_FILE;
      break;
    case LoadCause::NotCompoundFile:
      result = TRELM_E_NOT_COMPOUND_FILE;
      break;
    case LoadCause::NotRegionFile:
      result = TRELM_E_NOT_REGION_FILE;
      break;
    case LoadCause::DamagedFile:
      result = TRELM_E_DAMAGED_FILE;
      break;
    case LoadCause::DamagedStream:
      result = TRELM_E_DAMAGED_STREAM;
      break;
    case LoadCause::OutOfMemory:
      result = TRELM_E_OUT_OF_MEMORY;
      break;
    case LoadCause::Engine:
      result = TRELM_E_ENGINE;
      break;
  }
  try {
    return Fail(result, region::Describe(diagnosis));
  } catch (const std::bad_alloc&) {
    // Building the diagnosis's sentence can itself run out of memory; the code is kept and Fail
    // falls back to its fixed sentence.
    return Fail(result);
  }
}

}  // namespace trelm::hosts

extern "C" {

const char* trelm_strerror(trelm_result result) {
  switch (result) {
    case TRELM_OK:
      return "success";
    case TRELM_E_INVALID_ARGUMENT:
      return "invalid argument";
    case TRELM_E_NO_SUCH_FILE:
      return "no such file";
    case TRELM_E_NOT_COMPOUND_FILE:
      return "not a compound file";
    case TRELM_E_NOT_REGION_FILE:
      return "not a region file";
    case TRELM_E_DAMAGED_FILE:
      return "the compound file is damaged";
    case TRELM_E_DAMAGED_STREAM:
      return "a stream of the region file is damaged";
    case TRELM_E_OUT_OF_MEMORY:
      return "out of memory";
    case TRELM_E_ENGINE:
      return "the render engine could not be created or refused the file";
    case TRELM_E_INVALID_UTF8:
      return "the text is not valid UTF-8";
    case TRELM_E_NO_TEXT_BOX:
      return "no such text box";
    case TRELM_E_BAD_STRIDE:
      return "the stride is smaller than a row of the image";
    case TRELM_E_BUFFER_TOO_SMALL:
      return "the buffer is too small for the image at that stride";
    case TRELM_E_BUSY:
      return "the region is busy: called from inside its own render engine";
    case TRELM_E_FAILED:
      return "the component refused the call";
    case TRELM_RESULT_RANGE:
      break;
  }
  return "unknown result code";
}

// The pointer leads into the thread's own string: the next Fail on this thread may change or move
// it, so a host must copy what it wants to keep.
const char* trelm_last_error_message(void) {
  return trelm::hosts::t_lastError.c_str();
}

}  // extern "C"
