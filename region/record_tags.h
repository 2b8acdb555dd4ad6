// The record tags of the region file's four streams, for the readers and for the tools that write
// and decode region files.
#pragma once

#include <cstdint>

namespace trelm::region::tags {

enum RecordTag : std::int32_t {
  kWindowString = 3002,
  kWindowBlock = 3003,
  kBackgroundColor = 3004,
  kEffectFile = 3006,
  kWidth = 3007,
  kHeight = 3008,
  kEffectMode = 3009,
  kParagraph = 3201,
  kValue3202 = 3202,
  kValue3203 = 3203,
  kValue3204 = 3204,
  kTriple3205 = 3205,
  kTriple3206 = 3206,
  kString = 3401,
  kCodePageText = 3403,
  kWideText = 3404,
  kValues5002 = 5002,
  kPage = 5101,
  kValues5102 = 5102,
  kObjectList = 9000,
  kSignature = 9001,
  kObject = 9101,
  kClass = 9102,
  kObjectId = 9103,
  kObjectRect = 9104,
  kData = 9201,
  kOtherData = 9301,
  kDrawId = 9202,
  kVectorId = 9203,
  kTreeGroup = 10101,
  kGroupName = 10102,
  kGroupFlags = 10103,
  kReference = 10201,
  kReferenceName = 10202,
  kReferenceFlags = 10203,
  kReferenceObject = 10204,
  kOtherReference = 10301,
};

}  // namespace trelm::region::tags
