// The layout of the Compound File Binary format: header and directory-entry field offsets,
// special sector numbers and directory constants. All integers in the file are little-endian.
#pragma once

#include <cstdint>

namespace trelm::cfb::format {

// Header: the first 512 bytes of the file. In version 4 the rest of the first 4096-byte sector
// is padding, and sector 0 starts at 4096.
inline constexpr std::uint32_t kHeaderSize = 512;
inline constexpr std::uint32_t kHeaderSignature = 0x00;         // 8 bytes
inline constexpr std::uint32_t kHeaderClsid = 0x08;             // 16 bytes, must be zero
inline constexpr std::uint32_t kHeaderMinorVersion = 0x18;      // u16
inline constexpr std::uint32_t kHeaderMajorVersion = 0x1A;      // u16: 3 or 4
inline constexpr std::uint32_t kHeaderByteOrder = 0x1C;         // u16: 0xFFFE
inline constexpr std::uint32_t kHeaderSectorShift = 0x1E;       // u16: 9 (v3) or 12 (v4)
inline constexpr std::uint32_t kHeaderMiniSectorShift = 0x20;   // u16: 6
inline constexpr std::uint32_t kHeaderReserved = 0x22;          // 6 bytes
inline constexpr std::uint32_t kHeaderDirectorySectors = 0x28;  // u32: 0 in version 3
inline constexpr std::uint32_t kHeaderFatSectors = 0x2C;        // u32
inline constexpr std::uint32_t kHeaderFirstDirectorySector = 0x30;
inline constexpr std::uint32_t kHeaderTransactionSignature = 0x34;
inline constexpr std::uint32_t kHeaderMiniStreamCutoff = 0x38;  // u32: 4096
inline constexpr std::uint32_t kHeaderFirstMiniFatSector = 0x3C;
inline constexpr std::uint32_t kHeaderMiniFatSectors = 0x40;  // u32
inline constexpr std::uint32_t kHeaderFirstDifatSector = 0x44;
inline constexpr std::uint32_t kHeaderDifatSectors = 0x48;  // u32
inline constexpr std::uint32_t kHeaderDifat = 0x4C;         // 109 x u32
inline constexpr std::uint32_t kHeaderDifatEntries = 109;

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::uint16_t kByteOrderMark = 0xFFFE;
inline constexpr std::uint16_t kMajorVersion3 = 3;
inline constexpr std::uint16_t kMajorVersion4 = 4;
inline constexpr std::uint16_t kSectorShiftVersion3 = 9;   // 512-byte sectors
inline constexpr std::uint16_t kSectorShiftVersion4 = 12;  // 4096-byte sectors
inline constexpr std::uint16_t kMiniSectorShift = 6;       // 64-byte mini sectors
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;  // smaller streams live in the mini stream

// Sector numbers with a meaning of their own (FAT, mini FAT and DIFAT entries).
inline constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;  // MAXREGSECT
inline constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;       // DIFSECT
inline constexpr std::uint32_t kFatSector = 0xFFFFFFFD;         // FATSECT
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;        // ENDOFCHAIN
inline constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;        // FREESECT

// Directory entries: 128 bytes each.
inline constexpr std::uint32_t kEntrySize = 128;
inline constexpr std::uint32_t kEntryName = 0x00;          // 32 UTF-16 code units with the zero
inline constexpr std::uint32_t kEntryNameLength = 0x40;    // u16: bytes, terminating zero included
inline constexpr std::uint32_t kEntryObjectType = 0x42;    // u8
inline constexpr std::uint32_t kEntryColor = 0x43;         // u8: 0 red, 1 black
inline constexpr std::uint32_t kEntryLeftSibling = 0x44;   // u32 stream ID
inline constexpr std::uint32_t kEntryRightSibling = 0x48;  // u32 stream ID
inline constexpr std::uint32_t kEntryChild = 0x4C;         // u32 stream ID
inline constexpr std::uint32_t kEntryClsid = 0x50;         // 16 bytes
inline constexpr std::uint32_t kEntryStateBits = 0x60;     // u32
inline constexpr std::uint32_t kEntryCreationTime = 0x64;  // u64 FILETIME
inline constexpr std::uint32_t kEntryModifiedTime = 0x6C;  // u64 FILETIME
inline constexpr std::uint32_t kEntryStartSector = 0x74;   // u32
inline constexpr std::uint32_t kEntryStreamSize = 0x78;    // u64
inline constexpr std::uint32_t kEntryNameMaxBytes = 64;

inline constexpr std::uint8_t kObjectUnallocated = 0;
inline constexpr std::uint8_t kObjectStorage = 1;
inline constexpr std::uint8_t kObjectStream = 2;
inline constexpr std::uint8_t kObjectRoot = 5;

inline constexpr std::uint32_t kMaxRegularStreamId = 0xFFFFFFFA;  // MAXREGSID
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;            // NOSTREAM

}  // namespace trelm::cfb::format
