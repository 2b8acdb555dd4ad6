// Loading region files: the load sequence with its failure codes, the render engine's life, the
// fields that survive loads, and the window and region streams. Files are written with the region
// writer and opened through the platform's storage (the real one in the win32 run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/com_runtime.h"
#include "region/record_reader.h"
#include "region/region.h"
#include "tests/region/builders.h"
#include "tests/support/memory_stream.h"
#include "tests/support/recording_engine.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

namespace {

using namespace trelm::regiontest;
using trelm::testsupport::EngineBehaviour;
using trelm::testsupport::EngineMethod;
using trelm::testsupport::MemoryStream;
using trelm::testsupport::ScopedEngineRegistration;
using trelm::testsupport::TempDir;
using trelm::testsupport::ToWide;
using trelm::writer::RegionStreams;

// The least content that loads: an object list with its signature and no objects, and a root of
// length 0. The window stream stays empty, which its reader accepts. Tests start from this and
// replace or omit one stream, so a failure can be put down to that stream.
RegionStreams Minimal(std::int32_t width = 640, std::int32_t height = 480) {
  RegionStreams s;
  s.region = RecordBuilder().Int(3007, width).Int(3008, height).bytes();
  s.objects = ObjectStream({});
  s.tree = RecordBuilder().Header(10101, 0).bytes();
  return s;
}

// Gives each test its own directory for region files. GoogleTest builds a new fixture object per
// test, so file names need to be distinct only within one test.
class LoadTest : public testing::Test {
 protected:
  // Serializes the streams into a file and returns its path in the form that Load takes. Two calls
  // with the same name write the same file, so a test that needs two files at once must name them.
  trelm::WideString Write(const RegionStreams& streams, const char* name = "region.rgn") {
    const auto path = m_dir.File(name);
    trelm::testsupport::WriteFile(path, trelm::writer::SerializeRegionFile(streams));
    return ToWide(path);
  }
  // For content that is deliberately not a region file: the bytes reach the disk as given, without
  // the writer's container.
  trelm::WideString WriteBytes(const Bytes& bytes, const char* name) {
    const auto path = m_dir.File(name);
    trelm::testsupport::WriteFile(path, bytes);
    return ToWide(path);
  }

  // Checks what a failed load discards. Width, height, colours and the window string are left out
  // on purpose, because they keep their values across loads, failed ones included.
  static void ExpectReset(const CRgnRegion& region) {
    EXPECT_FALSE(region.loaded);
    EXPECT_FALSE(region.engine);
    EXPECT_TRUE(region.objects.empty());
    EXPECT_TRUE(region.textBoxes.empty());
    EXPECT_TRUE(region.groups.empty());
  }

  // A member of the fixture, so it outlives the regions and engine registrations that are local to
  // the test bodies.
  TempDir m_dir;
};

TEST_F(LoadTest, SmallestRegionLoads) {
  ScopedEngineRegistration engines;
  ASSERT_EQ(engines.result(), S_OK);
  const auto path = Write(Minimal(321, 123));
  CRgnRegion region;
  ASSERT_EQ(region.Load(path.c_str()), S_OK);
  EXPECT_TRUE(region.loaded);
  EXPECT_EQ(region.width, 321);
  EXPECT_EQ(region.height, 123);
  EXPECT_TRUE(region.objects.empty());
  EXPECT_TRUE(region.groups.empty());
  ASSERT_EQ(engines.InstanceCount(), 1u);
  ASSERT_TRUE(region.engine);
  // The record must hold the very instance that the registration created, not another one or a
  // second interface pointer of different identity.
  EXPECT_EQ(region.engine.Get(), static_cast<IRenderEngine*>(engines.LastInstance()));
  const auto log = engines.Log(0);
  EXPECT_EQ(log->references, 1u);  // the record's reference only
  ASSERT_EQ(log->calls.size(), 1u) << trelm::testsupport::FormatCalls(log->calls);
  // The whole exchange with the engine during a load is this one call, carrying the path exactly
  // as it was given to Load.
  EXPECT_EQ(log->calls[0], trelm::testsupport::MakeCall(EngineMethod::SetRegionFile, {}, {}, path));
  // The directory is the path without its file name.
  EXPECT_EQ(region.directory, ToWide(m_dir.path()));
  // The record still holds the engine here and would keep it until the end of the scope, so it has
  // to be let go before the check that all instances are released.
  region.Reset();
  EXPECT_TRUE(engines.AllReleased());
}

TEST_F(LoadTest, SecondLoadCreatesNewEngineAndReleasesTheFirst) {
  ScopedEngineRegistration engines;
  const auto path = Write(Minimal());
  CRgnRegion region;
  ASSERT_EQ(region.Load(path.c_str()), S_OK);
  ASSERT_EQ(region.Load(path.c_str()), S_OK);
  ASSERT_EQ(engines.InstanceCount(), 2u);
  // The log of an instance can still be read after that instance is destroyed, which is what makes
  // this check possible.
  EXPECT_TRUE(engines.Log(0)->destroyed);
  EXPECT_FALSE(engines.Log(1)->destroyed);
  EXPECT_EQ(region.engine.Get(), static_cast<IRenderEngine*>(engines.LastInstance()));
}

TEST_F(LoadTest, FieldsWithoutRecordsKeepTheirValuesAcrossLoads) {
  ScopedEngineRegistration engines;
  RegionStreams first = Minimal(640, 480);
  first.window = RecordBuilder().String(3002, "win").bytes();
  // The first file sets each of the values that are expected to survive, the second has no record
  // for them. The cast is needed because 0xFF102030 does not fit a signed 32-bit value; the bit
  // pattern is stored and comes back unsigned.
  first.region = RecordBuilder()
                     .Int(3007, 640)
                     .Int(3008, 480)
                     .Int(3004, static_cast<std::int32_t>(0xFF102030u))
                     .Int(3009, 0x02000000)
                     .bytes();
  first.objects = ObjectStream(ShapeRecord(2, 1, 1));
  first.tree = TreeStream({Reference(1, "r", 1)});
  // Window and region streams are present but empty, which is a valid way to say nothing. The
  // object and tree streams cannot be empty, so they get their smallest valid content.
  RegionStreams second;
  second.objects = ObjectStream({});
  second.tree = RecordBuilder().Header(10101, 0).bytes();
  const auto a = Write(first, "a.rgn");
  const auto b = Write(second, "b.rgn");
  CRgnRegion region;
  ASSERT_EQ(region.Load(a.c_str()), S_OK);
  ASSERT_EQ(region.objects.size(), 1u);
  ASSERT_EQ(region.Load(b.c_str()), S_OK);
  EXPECT_EQ(region.width, 640);
  EXPECT_EQ(region.height, 480);
  EXPECT_EQ(region.backgroundColor, 0xFF102030u);
  EXPECT_EQ(region.effectMode, 0x02000000u);
  EXPECT_EQ(region.windowString, "win");
  EXPECT_TRUE(region.objects.empty());
  // A failed load keeps what was read before the failure and discards the rest.
  RegionStreams bad = Minimal(800, 600);
  // An object record of length 0 makes the object list fail after the region stream has been read.
  bad.objects = ObjectStream(RecordBuilder().Header(9101, 0));
  const auto c = Write(bad, "c.rgn");
  // Brings back 640 by 480 and one object, so that the checks below can tell what the failing load
  // changed: the size moves to 800 by 600, and the object is gone.
  ASSERT_EQ(region.Load(a.c_str()), S_OK);
  EXPECT_EQ(region.Load(c.c_str()), E_FAIL);
  ExpectReset(region);
  EXPECT_EQ(region.width, 800);
  EXPECT_EQ(region.height, 600);
  // The region is still in scope without a Reset, so this also shows that the failing load itself
  // dropped its engine.
  EXPECT_TRUE(engines.AllReleased());
}

// ---- failures of the load sequence --------------------------------------------------------

struct SequenceCase {
  // One way for a load to fail. The rows are initialized by position, so a new member belongs at
  // the end with a default, as stream has.
  const char* name;
  EngineBehaviour engine;
  // False leaves the render engine class unregistered, so that creating it fails; the engine
  // member is then not used.
  bool registered;
  RegionStreams streams;
  bool notCompound;  // write garbage instead of a compound file
  HRESULT result;
  // Whether the engine had been given the path by the time of the failure. It is true for the file
  // and storage steps too, because the engine comes before them.
  bool engineGotPath;
  // What the load's diagnosis names: the step, the stream (for the stream steps), the cause.
  trelm::region::LoadStep step;
  trelm::region::LoadCause cause;
  const char* stream = nullptr;
};

// A file that lacks one stream by name and is otherwise complete, so the load fails on opening
// just that one.
RegionStreams Omit(const char* stream) {
  RegionStreams s = Minimal();
  s.omit.push_back(stream);
  return s;
}

// A proper compound file whose storage has another name: opening the file succeeds, and looking
// for the region's storage fails.
RegionStreams OtherStorage() {
  RegionStreams s = Minimal();
  s.storageName = "Other Storage";
  return s;
}

// The arguments stand for four points of failure: creating the instance, taking the file,
// answering for the interface, and answering with success but a null pointer. The last is the case
// that a check of the result code alone would miss.
EngineBehaviour Behaviour(HRESULT create, HRESULT setFile, bool refuse, bool null) {
  EngineBehaviour b;
  b.createResult = create;
  b.setRegionFileResult = setFile;
  b.refuseInterface = refuse;
  b.nullInterface = null;
  return b;
}

// A failure code for the test engine to return, distinct from the storage codes in this table, so
// that finding it in the result shows Load passed the engine's answer on unchanged.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80041234u);

using Step = trelm::region::LoadStep;
using Cause = trelm::region::LoadCause;

// Keeps the low byte of each character, which is exact for the ASCII stream names compared here. A
// null pointer gives an empty string, so a missing name shows as a failed comparison and not as a
// crash.
std::string Narrow(const OLECHAR* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// A diagnosis filled with values no load gives, so that a field the load leaves alone shows.
trelm::region::LoadDiagnosis Sentinel() {
  trelm::region::LoadDiagnosis d;
  d.step = Step::ReadStream;
  d.code = static_cast<HRESULT>(0x8BADF00Du);
  d.stream = OLESTR("sentinel");
  d.offset = 12345;
  d.allocationFailed = true;
  d.readFailure = static_cast<HRESULT>(0x8BADF00Du);
  d.detail = "sentinel";
  return d;
}

// Checks a diagnosis against what the load returned and against its own sentence: the text is
// empty exactly when no step failed, and where a stream is expected, the text has to mention it.
// Pass null for steps without a stream; d.stream is then not compared.
void ExpectDiagnosis(const trelm::region::LoadDiagnosis& d, Step step, Cause cause, HRESULT code,
                     const char* stream) {
  EXPECT_EQ(d.step, step);
  EXPECT_EQ(d.code, code);
  EXPECT_EQ(trelm::region::CauseOf(d), cause);
  const std::string text = trelm::region::Describe(d);
  EXPECT_EQ(text.empty(), step == Step::None) << text;
  if (stream) {
    EXPECT_EQ(Narrow(d.stream), stream);
    EXPECT_NE(text.find(stream), std::string::npos) << text;
  }
}

class LoadSequence : public LoadTest, public testing::WithParamInterface<SequenceCase> {};

// Each case loads a good file first and then the failing one into the same record, so that it
// covers both the code of the failing step and the clearing of older content. Cases without an
// engine skip the first load, since it could not succeed.
TEST_P(LoadSequence, FailsWithTheStepsCodeAndResets) {
  const SequenceCase& c = GetParam();
  std::unique_ptr<ScopedEngineRegistration> engines;
  // Held by pointer because the registration must not exist at all in the unregistered case, and
  // must otherwise last to the end of the test.
  if (c.registered) {
    engines = std::make_unique<ScopedEngineRegistration>(c.engine);
  } else {
    // On Windows a render engine may be registered as a server in this environment (the server
    // tests register one); then the class is available and the case does not apply.
    IUnknown* probe = nullptr;
    // A successful probe hands over a reference, which is released before the skip because the
    // skip leaves the function.
    if (SUCCEEDED(trelm::com::CreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_ALL, IID_IUnknown,
                                             reinterpret_cast<void**>(&probe)))) {
      probe->Release();
      GTEST_SKIP() << "a render engine class is registered in this environment";
    }
  }
  const auto path = c.notCompound ? WriteBytes(Bytes(1024, 'x'), "plain.rgn") : Write(c.streams);
  CRgnRegion region;
  // A previous successful load's content must be gone afterwards.
  if (c.registered) {
    // The registration was created with the failing behaviour, so it is switched off for the good
    // load and put back afterwards. Without this the good load would fail the way the case does.
    engines->SetBehaviour({});
    trelm::region::LoadDiagnosis good = Sentinel();
    // Needs its own file name: the file of the case has already been written as region.rgn. The
    // temporary path lives to the end of the full expression, which covers the call.
    ASSERT_EQ(region.Load(Write(Minimal(), "good.rgn").c_str(), &good), S_OK);
    ExpectDiagnosis(good, Step::None, Cause::None, S_OK, nullptr);
    EXPECT_EQ(good.detail, "");
    engines->SetBehaviour(c.engine);
  }
  trelm::region::LoadDiagnosis diagnosis = Sentinel();
  EXPECT_EQ(region.Load(path.c_str(), &diagnosis), c.result);
  ExpectReset(region);
  ExpectDiagnosis(diagnosis, c.step, c.cause, c.result, c.stream);
  EXPECT_FALSE(diagnosis.allocationFailed);
  // Bytes without the signature: there is nothing more to say than that.
  if (c.notCompound) {
    EXPECT_EQ(diagnosis.detail, "");
  }
  if (!engines) return;
  EXPECT_TRUE(engines->AllReleased());
  const std::size_t count = engines->InstanceCount();
  const bool created = SUCCEEDED(c.engine.createResult);
  // The good load accounts for one instance. The failing one adds a second unless creation itself
  // failed: an instance that refuses its interface or answers with null has still been created and
  // counts, so those rows expect 2 and EngineCreationFails expects 1.
  ASSERT_EQ(count, created ? 2u : 1u);
  if (created) {
    // Index 0 is the engine of the good load, index 1 that of the failing one.
    const auto log = engines->Log(1);
    ASSERT_EQ(log->calls.size(), c.engineGotPath ? 1u : 0u);
    if (c.engineGotPath) {
      EXPECT_EQ(log->calls[0].text, path);
    }
  }
}

// The rows follow the order of a load: create the engine, hand it the path, open the file, open
// the region's storage, then open the four streams. engineGotPath turns true at EngineRefusesFile
// and stays so, since each later step happens after that call. The four stream rows share one code
// and one step, so only the stream name in the diagnosis tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Steps, LoadSequence,
    testing::Values(
        SequenceCase{"EngineNotRegistered",
                     {},
                     false,
                     Minimal(),
                     false,
                     REGDB_E_CLASSNOTREG,
                     false,
                     Step::Engine,
                     Cause::Engine},
        SequenceCase{"EngineCreationFails", Behaviour(E_ACCESSDENIED, S_OK, false, false), true,
                     Minimal(), false, E_ACCESSDENIED, false, Step::Engine, Cause::Engine},
        SequenceCase{"EngineLacksInterface", Behaviour(S_OK, S_OK, true, false), true, Minimal(),
                     false, E_NOINTERFACE, false, Step::Engine, Cause::Engine},
        SequenceCase{"EngineGivesNullInterface", Behaviour(S_OK, S_OK, false, true), true,
                     Minimal(), false, E_POINTER, false, Step::Engine, Cause::Engine},
        SequenceCase{"EngineRefusesFile", Behaviour(S_OK, kRefused, false, false), true, Minimal(),
                     false, kRefused, true, Step::EngineFile, Cause::Engine},
        SequenceCase{"NotACompoundFile",
                     {},
                     true,
                     {},
                     true,
                     STG_E_FILEALREADYEXISTS,
                     true,
                     Step::File,
                     Cause::NotCompoundFile},
        SequenceCase{"NoRegionStorage",
                     {},
                     true,
                     OtherStorage(),
                     false,
                     STG_E_FILENOTFOUND,
                     true,
                     Step::RegionStorage,
                     Cause::NotRegionFile},
        SequenceCase{"NoWindowStream",
                     {},
                     true,
                     Omit("Region Window Stream"),
                     false,
                     STG_E_FILENOTFOUND,
                     true,
                     Step::OpenStream,
                     Cause::NotRegionFile,
                     "Region Window Stream"},
        SequenceCase{"NoRegionStream",
                     {},
                     true,
                     Omit("Region Stream"),
                     false,
                     STG_E_FILENOTFOUND,
                     true,
                     Step::OpenStream,
                     Cause::NotRegionFile,
                     "Region Stream"},
        SequenceCase{"NoObjectStream",
                     {},
                     true,
                     Omit("Manager Object Stream"),
                     false,
                     STG_E_FILENOTFOUND,
                     true,
                     Step::OpenStream,
                     Cause::NotRegionFile,
                     "Manager Object Stream"},
        SequenceCase{"NoTreeStream",
                     {},
                     true,
                     Omit("Manager Tree Stream"),
                     false,
                     STG_E_FILENOTFOUND,
                     true,
                     Step::OpenStream,
                     Cause::NotRegionFile,
                     "Manager Tree Stream"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LoadTest, EngineRefusingTheFileStopsBeforeTheFileIsOpened) {
  ScopedEngineRegistration engines(Behaviour(S_OK, kRefused, false, false));
  const auto missing = ToWide(m_dir.File("missing.rgn"));
  CRgnRegion region;
  // The file does not exist, yet the answer is the engine's, which proves that the engine is asked
  // before the storage is touched.
  EXPECT_EQ(region.Load(missing.c_str()), kRefused);
  // With an engine that accepts, the missing file fails at the storage steps instead.
  engines.SetBehaviour({});
  trelm::region::LoadDiagnosis diagnosis = Sentinel();
  const HRESULT hr = region.Load(missing.c_str(), &diagnosis);
  // The exact code is left open and only passed on to the diagnosis check; what has to hold is the
  // cause and the sentence.
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, kRefused);
  ExpectDiagnosis(diagnosis, Step::File, Cause::NoSuchFile, hr, nullptr);
  EXPECT_EQ(trelm::region::Describe(diagnosis), "no such file");
  EXPECT_TRUE(engines.AllReleased());
}

// Damaged content in each of the four streams: the load fails with the reader's code, resets the
// record and releases everything (the asan run checks for leaks).
struct ContentCase {
  const char* name;
  RegionStreams streams;
  // The reader's own code, which Load must hand on without translating it.
  HRESULT result;
  const char* stream;    // the stream the diagnosis names; null for a load that succeeds
  std::uint64_t offset;  // where reading it stopped
};

class LoadContent : public LoadTest, public testing::WithParamInterface<ContentCase> {};

// Reads one prepared file and checks three things together: the code, the stream that is blamed
// and the offset. The sentinel ensures that a row that succeeds shows a diagnosis that was really
// cleared, with offset 0 instead of 12345.
TEST_P(LoadContent, Result) {
  ScopedEngineRegistration engines;
  CRgnRegion region;
  const ContentCase& c = GetParam();
  trelm::region::LoadDiagnosis diagnosis = Sentinel();
  EXPECT_EQ(region.Load(Write(c.streams).c_str(), &diagnosis), c.result);
  EXPECT_EQ(diagnosis.readFailure, S_OK);  // the streams delivered all they held
  if (FAILED(c.result)) ExpectReset(region);
  // A row without a stream name is one that succeeds, so the expected step and cause are both
  // None.
  ExpectDiagnosis(diagnosis, c.stream ? Step::ReadStream : Step::None,
                  c.stream ? Cause::DamagedStream : Cause::None, c.result, c.stream);
  EXPECT_EQ(diagnosis.offset, c.offset);
  // Needed for the rows that succeed, where the record still holds its engine; after a failed load
  // there is nothing left to drop.
  region.Reset();
  EXPECT_TRUE(engines.AllReleased());
}

// The pointer to member picks the stream to replace, so one helper serves the window, region and
// object streams alike.
RegionStreams With(Bytes RegionStreams::*stream, Bytes bytes) {
  RegionStreams s = Minimal();
  s.*stream = std::move(bytes);
  return s;
}

// Supplies a text box with id 1 and a rectangle with id 2, so that a tree under test has real
// objects to refer to and a failure comes from the tree and not from an empty object list.
RegionStreams Populated(Bytes tree) {
  RegionStreams s = Minimal();
  RecordBuilder objects;
  objects.Bytes(TextBoxRecord(1, {Page({Paragraph({WideString(u"t")})})}).bytes());
  objects.Bytes(ShapeRecord(2, 2, 1).bytes());
  s.objects = ObjectStream(objects);
  s.tree = std::move(tree);
  return s;
}

// Offsets count from the start of the named stream, with 8 bytes for each header. SignatureCase: 8
// for the container, 8 for the 9001 header and 28 characters make 44. ObjectTypeEleven: those 44,
// the 9101 header and the 12-byte class record make 64. TreeMissingObject: the root header and two
// references of 41 bytes make 90, so an unknown id is noticed once its whole reference has been
// read. Changing the signature or a name in a row moves its offset.
INSTANTIATE_TEST_SUITE_P(
    Streams, LoadContent,
    testing::Values(
        ContentCase{"WindowStringNegative",
                    With(&RegionStreams::window, RecordBuilder().Header(3002, -1).bytes()),
                    E_INVALIDARG, "Region Window Stream", 8},
        ContentCase{"WindowBlockCutShort",
                    With(&RegionStreams::window, RecordBuilder().Header(3003, 16).I32(1).bytes()),
                    // Placed where the 16 bytes were to begin, not where the stream ends.
                    RGN_E_SHORTREAD, "Region Window Stream", 8},
        ContentCase{"WindowPartialHeaderIgnored", With(&RegionStreams::window, Bytes{1, 2, 3}),
                    S_OK, nullptr, 0},
        ContentCase{"RegionUnknownNegative",
                    With(&RegionStreams::region, RecordBuilder().Header(3999, -1).bytes()),
                    trelm::region::kNegativeSkipLength, "Region Stream", 8},
        ContentCase{"RegionWidthCutShort",
                    With(&RegionStreams::region, RecordBuilder().Header(3007, 4).U16(1).bytes()),
                    RGN_E_SHORTREAD, "Region Stream", 8},
        ContentCase{"NoObjectList", With(&RegionStreams::objects, Bytes{}), RGN_E_SHORTREAD,
                    "Manager Object Stream", 0},
        // A record inside the container is passed over beyond the end of its 56-byte stream;
        // the next header is missing there, and the damage is placed at the stream's end.
        ContentCase{"ObjectSkippedPastTheEnd",
                    With(&RegionStreams::objects, RecordBuilder()
                                                      .Header(9000, 1000)
                                                      .String(9001, kSignature)
                                                      .Header(9555, 100)
                                                      .I32(0)
                                                      .bytes()),
                    RGN_E_SHORTREAD, "Manager Object Stream", 56},
        ContentCase{"SignatureCase",
                    With(&RegionStreams::objects, RecordBuilder()
                                                      .Begin(9000)
                                                      .String(9001, "OBJECT LIST (C) FIRM VELMARK")
                                                      .End()
                                                      .bytes()),
                    E_FAIL, "Manager Object Stream", 44},
        ContentCase{"ObjectTypeEleven",
                    With(&RegionStreams::objects,
                         ObjectStream(RecordBuilder().Record(9101, ObjectPayload(11)))),
                    E_OUTOFMEMORY, "Manager Object Stream", 64},
        ContentCase{"TreeNotRoot", Populated(RecordBuilder().Header(10201, 4).I32(0).bytes()),
                    E_FAIL, "Manager Tree Stream", 8},
        ContentCase{"TreeMissingObject",
                    Populated(TreeStream({Reference(1, "a", 1), Reference(9, "b", 1)})), E_POINTER,
                    "Manager Tree Stream", 90},
        ContentCase{"TreeTooDeep", Populated([] {
                      RecordBuilder inner = Reference(1, "a", 1);
                      // The comparison includes the limit, so this wraps the reference in one
                      // folder more than is allowed; the root is added after the loop and is not
                      // counted.
                      for (int i = 0; i <= kMaxGroupDepth; ++i)
                        inner = RecordBuilder().Record(10101, inner);
                      // The failure comes on the header of the folder that is one too many, before
                      // any reference is read. The expected 2064 bytes are 258 headers: the root,
                      // 256 folders within the limit and the one beyond it. A change of
                      // kMaxGroupDepth moves this offset by 8 per level.
                      return RecordBuilder().Record(10101, inner).bytes();
                    }()),
                    E_FAIL, "Manager Tree Stream", 2064},
        ContentCase{"Populated", Populated(TreeStream({Reference(1, "a", 1)})), S_OK, nullptr, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- Region Window Stream and Region Stream -----------------------------------------------

TEST(WindowStream, RecordsAndTheirLengths) {
  CRgnRegion region;
  region.windowString = "keep";
  // Filled with a pattern so that a reader that clears or partly writes the block without a 3003
  // record would be noticed.
  std::memset(region.windowBlock, 0xAB, sizeof region.windowBlock);
  // A header takes 8 bytes, so neither 0 nor 7 bytes can hold one. Both count as the regular end
  // of the stream and must leave the earlier values alone.
  for (const Bytes& bytes : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6, 7}}) {
    MemoryStream stream(bytes);
    EXPECT_EQ(region.ReadWindowStream(&stream), S_OK);
    EXPECT_EQ(region.windowString, "keep");
    EXPECT_EQ(region.windowBlock[15], 0xAB);
  }
  // 3003 declares 4 bytes but 16 are read; the next header follows them.
  RecordBuilder b;
  // Were the declared 4 bytes believed, the next header would be taken from bytes 4 to 11 of the
  // block and all later records would be lost. The check of "Main" below therefore also proves the
  // position after the block.
  b.Header(3003, 4);
  for (int i = 0; i < 16; ++i) b.Bytes(Bytes{static_cast<std::uint8_t>(i)});
  // Covers three rules in one go: an unknown tag is skipped by its length, the later of two window
  // strings wins, and two bytes left over at the end are too few for a header and do no harm.
  b.String(3555, "unknown").String(3002, "first").String(3002, "Main").Bytes(Bytes{9, 9});
  MemoryStream stream(b.bytes());
  ASSERT_EQ(region.ReadWindowStream(&stream), S_OK);
  EXPECT_EQ(region.windowBlock[0], 0);
  EXPECT_EQ(region.windowBlock[15], 15);
  EXPECT_EQ(region.windowString, "Main");
}

#if !defined(_WIN32)
// On Linux a backslash is an ordinary character of a folder's name: the region's directory and
// the effect file beside it stay in that folder.
TEST_F(LoadTest, FolderWithABackslashInItsNameHoldsTheRegionAndItsEffect) {
  ScopedEngineRegistration engines;
  // One folder whose name contains a backslash, not two nested ones.
  const std::filesystem::path folder = m_dir.path() / "sub\\dir";
  std::filesystem::create_directories(folder);
  RegionStreams streams = Minimal();
  streams.region = RecordBuilder().Int(3007, 4).Int(3008, 4).String(3006, "fx\\glow.fx").bytes();
  const auto path = ToWide(folder / "region.rgn");
  // Written directly, because Write places its files straight into the test's directory and not
  // into a folder below it.
  trelm::testsupport::WriteFile(folder / "region.rgn", trelm::writer::SerializeRegionFile(streams));
  CRgnRegion region;
  ASSERT_EQ(region.Load(path.c_str()), S_OK);
  EXPECT_EQ(region.directory, ToWide(folder));
  const std::string folderText = folder.string();
  // The two parts are joined by a slash, and the backslash inside the effect's name stays as it
  // was read.
  EXPECT_EQ(region.effectPath, folderText + "/fx\\glow.fx");
  // The engine was handed the path as it stands.
  EXPECT_EQ(engines.Log(0)->calls.at(0).text, path);
}
#endif

TEST(RegionStream, EffectPathIsJoinedToTheDirectory) {
  // The name is a string_view because one case starts with a zero byte, which would end a plain C
  // string at once. That case and the empty name must both give an empty path, not the bare
  // directory. The others show that ".." climbs out of the directory, that a path with a drive
  // stands by itself and that a byte above 0x7F passes through unchanged.
  struct Case {
    std::string_view name;
    const char* expected;
  } cases[] = {
      {"effect.fx", "C:\\regions\\set\\effect.fx"},
      {"..\\fx\\e.fx", "C:\\regions\\fx\\e.fx"},
      {"D:\\abs\\e.fx", "D:\\abs\\e.fx"},
      {std::string_view("\0abc", 4), ""},
      {"", ""},
      {"caf\xE9.fx", "C:\\regions\\set\\caf\xE9.fx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    CRgnRegion region;
    // No file is loaded here, so the directory that Load would have derived from the path is set
    // by hand before the stream is read.
    region.directory = OLESTR("C:\\regions\\set");
    // An old value, so that the two cases with an empty result show that the record replaces the
    // path instead of leaving it.
    region.effectPath = "previous";
    MemoryStream stream(RecordBuilder().String(3006, c.name).bytes());
    ASSERT_EQ(region.ReadRegionStream(&stream), S_OK);
    EXPECT_EQ(region.effectPath, c.expected);
  }
}

TEST(RegionStream, ValuesAndRepeatedTags) {
  CRgnRegion region;
  RecordBuilder b;
  // Shows that a repeated tag overwrites, that a negative height is kept as it is, that -1 becomes
  // 0xFFFFFFFF in the unsigned colour, and that the unknown tag 3111 is skipped.
  b.Int(3007, 1).Int(3007, 2).Int(3008, -3).Int(3004, -1).Int(3009, 0x7F000000).String(3111, "x");
  // With the length of 0 believed, the 99 would be left over as half a header and the width would
  // remain 2.
  b.Header(3007, 0).I32(99);  // 4 bytes read whatever the length says
  MemoryStream stream(b.bytes());
  ASSERT_EQ(region.ReadRegionStream(&stream), S_OK);
  EXPECT_EQ(region.width, 99);
  EXPECT_EQ(region.height, -3);
  EXPECT_EQ(region.backgroundColor, 0xFFFFFFFFu);
  EXPECT_EQ(region.effectMode, 0x7F000000u);
}

// ---- the rich fixture ---------------------------------------------------------------------

std::string FixturePath(const char* name) {
  // Without the variable the path is relative, so the tests then have to run from the source
  // directory.
  const char* source = std::getenv("TRELM_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/fixtures/" + name;
}

TEST_F(LoadTest, RichFixtureLoadsWithEveryElement) {
  std::ifstream in(FixturePath("rich.json"));
  ASSERT_TRUE(in) << FixturePath("rich.json");
  const nlohmann::json description = nlohmann::json::parse(in);
  ScopedEngineRegistration engines;
  const auto path = Write(trelm::writer::PackRegion(description), "rich.rgn");
  CRgnRegion region;
  ASSERT_EQ(region.Load(path.c_str()), S_OK);
  EXPECT_EQ(region.width, 320);
  EXPECT_EQ(region.height, 240);
  EXPECT_EQ(region.backgroundColor, 0xFF336699u);
  EXPECT_EQ(region.effectMode, 0x01000000u);
  EXPECT_EQ(region.windowString, "Main Window");
  EXPECT_EQ(region.windowBlock[15], 0xFF);
  EXPECT_EQ(region.rootName, W(u"Root"));
  ASSERT_EQ(region.objects.size(), 14u);
  // Text boxes 1, 2 and 4 are shown; 3 is hidden by its reference.
  EXPECT_EQ(region.textBoxes, (std::vector<std::int32_t>{0, 1, 3}));
  const auto& greeting = region.objects[0];
  EXPECT_EQ(greeting.name, "Greeting");
  // Paragraphs within a page and pages within the box are joined by the same line break, with none
  // at the end: the first page gives two lines, the second adds "Page two".
  EXPECT_EQ(greeting.text, W(u"Hello W\u00F6rld\r\nSecond line\r\nPage two"));
  EXPECT_EQ(greeting.textId, 101);
  ASSERT_EQ(greeting.pages.size(), 2u);
  EXPECT_EQ(greeting.pages[0].text, W(u"Hello W\u00F6rld\r\nSecond line"));
  EXPECT_EQ(greeting.pages[0].paragraphs[0].value3203, 400);
  EXPECT_EQ(greeting.pages[0].values5102[2], 3);
  EXPECT_EQ(greeting.values5002[1], 2);
  EXPECT_EQ(region.objects[1].text, W(u"Price: 5 \u20AC (Gr\u00FC\u00DFe)"));
  EXPECT_EQ(region.objects[2].name, "Secret");
  EXPECT_EQ(region.objects[2].flags, 0);
  EXPECT_EQ(region.objects[3].name, "Renamed");  // the later reference wins
  EXPECT_EQ(region.objects[3].text, W(u"Fourth"));
  // The eight shapes follow the four text boxes with types and drawing ids in step: index 4 has
  // type 2 and drawId 1, index 11 has type 9 and drawId 8. Having no text of their own, they carry
  // "NoValue".
  for (std::size_t i = 4; i < 12; ++i) {
    EXPECT_EQ(region.objects[i].type, static_cast<std::int32_t>(i - 2));
    EXPECT_EQ(region.objects[i].drawId, static_cast<std::int32_t>(i - 3));
    EXPECT_EQ(region.objects[i].text, W(u"NoValue"));
    EXPECT_EQ(region.objects[i].flags, 1);
  }
  EXPECT_EQ(region.objects[4].name, "Rect again");
  EXPECT_EQ(region.objects[13].vectorId, 71);
  EXPECT_EQ(region.objects[13].name, "Vector B");
  ASSERT_EQ(region.groups.size(), 5u);
  EXPECT_EQ(region.groups[1].children[0].children.size(), 4u);
  EXPECT_EQ(region.groups[1].children[0].children[3].objectId, 15);
  // Compares addresses: the lookup must return the element in the record's own array, not a copy.
  EXPECT_EQ(region.FindObjectById(21), &region.objects[13]);
  // The effect file is joined to the directory of the region file.
  EXPECT_NE(region.effectPath.find("effect.fx"), std::string::npos);
  // Together with the line above this shows that something was put in front of the file name; the
  // directory differs from run to run, so the full path is not compared.
  EXPECT_GT(region.effectPath.size(), std::string("effect.fx").size());
}

// What the record holds, in a form two loads can be compared by.
std::string Summary(const CRgnRegion& region) {
  std::string out;
  const auto text = [&out](const trelm::WideString& t) {
    // Writes each character as a number, so the result is plain ASCII on each platform and text
    // cannot be mistaken for the separators: "t" becomes 116,|.
    for (OLECHAR c : t) out += std::to_string(static_cast<unsigned>(c)) + ',';
    out += '|';
  };
  for (const CRgnObject& o : region.objects) {
    out += std::to_string(o.type) + ' ' + std::to_string(o.id) + ' ' + o.name + ' ' +
           std::to_string(o.flags) + ' ' + std::to_string(o.textId) + ':';
    text(o.text);
    for (const CRgnPage& page : o.pages) {
      text(page.text);
      for (const CRgnParagraph& paragraph : page.paragraphs) {
        text(paragraph.text);
        for (const CRgnString& string : paragraph.strings) text(string.text);
      }
    }
    out += '\n';
  }
  for (std::int32_t i : region.textBoxes) out += std::to_string(i) + ' ';
  out += std::to_string(region.groups.size());
  return out;
}

TEST_F(LoadTest, LoadsAfterLargerAndSmallerRegionsGiveWhatAFreshRecordGets) {
  std::ifstream in(FixturePath("rich.json"));
  ASSERT_TRUE(in) << FixturePath("rich.json");
  ScopedEngineRegistration engines;
  const auto rich = Write(trelm::writer::PackRegion(nlohmann::json::parse(in)), "rich.rgn");
  RegionStreams small = Minimal();
  small.objects = ObjectStream(TextBoxRecord(5, {Page({Paragraph({WideString(u"only", 9)})})}));
  small.tree = TreeStream({Reference(5, "Only", 1)});
  const auto smallPath = Write(small, "small.rgn");

  // Loads into a record of its own and returns a string that does not depend on it. It uses EXPECT
  // because the ASSERT macros return without a value, which a lambda returning a string cannot do.
  const auto fresh = [](const trelm::WideString& path) {
    CRgnRegion region;
    EXPECT_EQ(region.Load(path.c_str()), S_OK);
    return Summary(region);
  };
  const std::string richSummary = fresh(rich);
  const std::string smallSummary = fresh(smallPath);
  // If the two summaries were equal, the loop below could not notice content left over from the
  // other file.
  ASSERT_NE(richSummary, smallSummary);

  // One record loads the files in turn, each time into the memory of the one before.
  CRgnRegion region;
  // The order covers the changes that matter for reused memory: large to small, small to large,
  // and the same file twice running.
  for (const auto* path : {&rich, &smallPath, &rich, &rich, &smallPath}) {
    ASSERT_EQ(region.Load(path->c_str()), S_OK);
    // The pointer tells which of the two files was loaded, and so which summary applies.
    EXPECT_EQ(Summary(region), path == &rich ? richSummary : smallSummary);
  }
  // A failed load between them leaves nothing, and the next load is whole again.
  EXPECT_NE(region.Load(ToWide(m_dir.File("missing.rgn")).c_str()), S_OK);
  ExpectReset(region);
  ASSERT_EQ(region.Load(rich.c_str()), S_OK);
  EXPECT_EQ(Summary(region), richSummary);
}

TEST_F(LoadTest, CopiesTakenOutOfARegionOutliveIt) {
  std::ifstream in(FixturePath("rich.json"));
  ASSERT_TRUE(in) << FixturePath("rich.json");
  ScopedEngineRegistration engines;
  const auto path = Write(trelm::writer::PackRegion(nlohmann::json::parse(in)), "rich.rgn");
  // Held by pointer so that the record, and the memory it owns, can be destroyed in the middle of
  // the test while the copies live on.
  auto region = std::make_unique<CRgnRegion>();
  ASSERT_EQ(region->Load(path.c_str()), S_OK);
  // These are real copies, not references. Binding by reference here would leave them pointing
  // into memory that the next lines reuse and then free.
  const CRgnObject object = region->objects[0];
  const trelm::WideString text = region->objects[0].text;
  const std::vector<CRgnGroup> groups = region->groups;
  region->Reset();
  // Loading again overwrites the reused memory, so a copy that still pointed there would be likely
  // to show wrong text even without ASan.
  ASSERT_EQ(region->Load(path.c_str()), S_OK);  // the freed memory is carved again
  region.reset();
  // Under ASan, reading memory of the gone region would fail here.
  EXPECT_EQ(text, W(u"Hello W\u00F6rld\r\nSecond line\r\nPage two"));
  EXPECT_EQ(object.text, text);
  // A null resource means the heap: the string inside the copied object has left the region's pool
  // along with the object.
  EXPECT_EQ(object.text.get_allocator().resource(), nullptr);
  ASSERT_EQ(object.pages.size(), 2u);
  EXPECT_EQ(object.pages[0].paragraphs[0].text, W(u"Hello W\u00F6rld"));
  EXPECT_EQ(groups[1].children[0].children.size(), 4u);
}

}  // namespace
