// The path rules. The Windows-form tables run against our Windows rules natively and against
// the real shell path functions in the Windows run, so the second proves the first. A case whose
// `platform` column is set is a known divergence: the Windows run expects the platform's own
// result there (and fails once the platform stops giving it, so the marker cannot go stale).
// The Linux tables then show which paths the Linux build hands to those rules: drive and network
// paths only; in every other path a backslash is part of a name.
#include "platform/path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/common/windows_path_rules.h"

#if defined(_WIN32)
#include <windows.h>

#include <random>
#endif

namespace {

using trelm::WideString;
namespace path = trelm::path;

std::string Narrow(const WideString& w) {
  std::string s;
  for (OLECHAR c : w) {
    s += c < 0x80 ? static_cast<char>(c) : '#';
  }
  return s;
}

struct RemoveCase {
  const OLECHAR* input;
  const OLECHAR* expected;
};

// Windows form.
constexpr RemoveCase kRemoveFileSpecCases[] = {
    {OLESTR("C:\\dir\\file.rgn"), OLESTR("C:\\dir")},
    {OLESTR("C:\\dir\\sub\\file.rgn"), OLESTR("C:\\dir\\sub")},
    {OLESTR("C:\\file.rgn"), OLESTR("C:\\")},
    {OLESTR("C:\\"), OLESTR("C:\\")},
    {OLESTR("C:"), OLESTR("C:")},
    {OLESTR("C:file.rgn"), OLESTR("C:")},
    {OLESTR("C:\\dir\\"), OLESTR("C:\\dir")},
    {OLESTR("dir\\file.rgn"), OLESTR("dir")},
    {OLESTR("dir\\\\file.rgn"), OLESTR("dir\\")},
    {OLESTR("\\file.rgn"), OLESTR("\\")},
    {OLESTR("\\"), OLESTR("\\")},
    {OLESTR("\\\\server\\share\\dir\\file.rgn"), OLESTR("\\\\server\\share\\dir")},
    {OLESTR("\\\\server\\share\\file.rgn"), OLESTR("\\\\server\\share")},
    {OLESTR("\\\\server\\share\\"), OLESTR("\\\\server\\share")},
    {OLESTR("\\\\server\\share"), OLESTR("\\\\server")},
    {OLESTR("\\\\server"), OLESTR("\\\\")},
    {OLESTR("\\\\"), OLESTR("\\\\")},
    {OLESTR("C:\\a\\..\\b"), OLESTR("C:\\a\\..")},  // no resolution of dots here
    {OLESTR("C:/dir/file.rgn"), OLESTR("C:")},      // "/" separates nothing in this form
    {OLESTR("C:\\dir/sub\\a/b.rgn"), OLESTR("C:\\dir/sub")},
};

// The Windows functions in the Windows run; natively the rules the Linux build applies to the
// Windows form.
void RemoveFileSpecByWindowsRules(WideString& p) {
#if defined(_WIN32)
  path::RemoveFileSpec(p);
#else
  trelm::path::windows_rules::RemoveFileSpec(p);
#endif
}

WideString CombineByWindowsRules(const WideString& directory, const WideString& file) {
#if defined(_WIN32)
  return path::Combine(directory, file);
#else
  return trelm::path::windows_rules::Combine(directory, file);
#endif
}

TEST(PathTest, RemoveFileSpecWindowsForm) {
  for (const RemoveCase& c : kRemoveFileSpecCases) {
    WideString p = c.input;
    RemoveFileSpecByWindowsRules(p);
    EXPECT_EQ(p, WideString(c.expected)) << "input " << Narrow(c.input);
  }
}

struct CombineCase {
  const OLECHAR* directory;
  const OLECHAR* file;
  const OLECHAR* expected;
  const OLECHAR* platform = nullptr;  // what the Windows run gets instead, where that differs
};

constexpr CombineCase kCombineCases[] = {
    // Relative names join with one backslash.
    {OLESTR("C:\\regions"), OLESTR("fx.png"), OLESTR("C:\\regions\\fx.png")},
    {OLESTR("C:\\regions\\"), OLESTR("fx.png"), OLESTR("C:\\regions\\fx.png")},
    {OLESTR("C:\\"), OLESTR("fx.png"), OLESTR("C:\\fx.png")},
    {OLESTR("C:"), OLESTR("fx.png"), OLESTR("C:\\fx.png")},
    {OLESTR("C:\\regions"), OLESTR("fx\\glow.png"), OLESTR("C:\\regions\\fx\\glow.png")},
    {OLESTR("C:\\regions"), OLESTR("fx.png\\"), OLESTR("C:\\regions\\fx.png\\")},
    {OLESTR("\\\\server\\share\\regions"), OLESTR("fx.png"),
     OLESTR("\\\\server\\share\\regions\\fx.png")},
    {OLESTR("\\\\server"), OLESTR("fx.png"), OLESTR("\\\\server\\fx.png")},
    {OLESTR("\\regions"), OLESTR("fx.png"), OLESTR("\\regions\\fx.png")},
    {OLESTR("\\"), OLESTR("fx.png"), OLESTR("\\fx.png")},
    {OLESTR("dir\\sub"), OLESTR("fx.png"), OLESTR("dir\\sub\\fx.png")},
    {OLESTR("C:\\regions"), OLESTR("/unix/fx.png"), OLESTR("C:\\regions\\/unix/fx.png")},
    {OLESTR("C:\\regions"), OLESTR("a\\\\b"), OLESTR("C:\\regions\\a\\\\b")},
    // Fully qualified names are taken alone.
    {OLESTR("C:\\regions"), OLESTR("D:\\effects\\fx.png"), OLESTR("D:\\effects\\fx.png")},
    {OLESTR("C:\\regions"), OLESTR("\\\\server\\share\\fx.png"),
     OLESTR("\\\\server\\share\\fx.png")},
    {OLESTR("C:\\regions"), OLESTR("D:fx.png"), OLESTR("D:fx.png")},
    {OLESTR("C:\\regions"), OLESTR("C:\\x\\..\\y.png"), OLESTR("C:\\y.png")},
    {OLESTR(""), OLESTR("fx.png"), OLESTR("fx.png")},
    {OLESTR(""), OLESTR("C:\\fx.png"), OLESTR("C:\\fx.png")},
    // A rooted name goes under the directory's drive or share.
    {OLESTR("C:\\regions\\sub"), OLESTR("\\fx.png"), OLESTR("C:\\fx.png")},
    {OLESTR("\\\\server\\share\\regions"), OLESTR("\\fx.png"), OLESTR("\\\\server\\share\\fx.png")},
    {OLESTR("a\\b"), OLESTR("\\fx.png"), OLESTR("fx.png")},
    // Dots.
    {OLESTR("C:\\regions\\sub"), OLESTR("..\\fx.png"), OLESTR("C:\\regions\\fx.png")},
    {OLESTR("C:\\regions\\sub"), OLESTR("..\\..\\fx.png"), OLESTR("C:\\fx.png")},
    {OLESTR("C:\\regions\\sub"), OLESTR("..\\..\\..\\..\\fx.png"), OLESTR("C:\\fx.png")},
    {OLESTR("C:\\regions"), OLESTR(".\\fx.png"), OLESTR("C:\\regions\\fx.png")},
    {OLESTR("C:\\regions"), OLESTR("a\\.\\b\\..\\fx.png"), OLESTR("C:\\regions\\a\\fx.png")},
    {OLESTR("C:\\a\\b"), OLESTR(".\\..\\.\\x"), OLESTR("C:\\a\\x")},
    {OLESTR("C:\\a\\b"), OLESTR("x\\..\\..\\..\\y"), OLESTR("C:\\y")},
    {OLESTR("C:\\regions"), OLESTR("sub\\.."), OLESTR("C:\\regions")},
    {OLESTR("C:\\regions"), OLESTR(".."), OLESTR("C:\\")},
    {OLESTR("C:\\regions"), OLESTR("."), OLESTR("C:\\regions\\.")},  // a final "." stays
    {OLESTR("C:\\a\\b"), OLESTR("..\\."), OLESTR("C:\\a\\.")},
    {OLESTR("C:\\regions\\."), OLESTR("fx.png"), OLESTR("C:\\regions\\fx.png")},
    {OLESTR("C:\\regions\\.."), OLESTR("fx.png"), OLESTR("C:\\fx.png")},
    {OLESTR("C:\\a\\\\..\\b"), OLESTR("fx.png"), OLESTR("C:\\a\\b\\fx.png")},
    {OLESTR("C:"), OLESTR("..\\fx.png"), OLESTR("C:\\fx.png")},
    {OLESTR("C:\\regions"), OLESTR("a..b"), OLESTR("C:\\regions\\a..b")},
    {OLESTR("C:\\regions"), OLESTR(".hidden"), OLESTR("C:\\regions\\.hidden")},
    {OLESTR("C:\\regions"), OLESTR("..hidden"), OLESTR("C:\\regions\\..hidden"),
     OLESTR("C:hidden")},
    {OLESTR("dir\\sub"), OLESTR("..\\fx.png"), OLESTR("dir\\fx.png")},
    {OLESTR("dir\\sub"), OLESTR("..\\..\\fx.png"), OLESTR("fx.png"), OLESTR("\\fx.png")},
    // ".." removes a share, never the server name.
    {OLESTR("\\\\server\\share"), OLESTR("..\\fx.png"), OLESTR("\\\\server\\fx.png")},
    {OLESTR("\\\\server\\share\\a\\b"), OLESTR("..\\..\\..\\fx.png"), OLESTR("\\\\server\\fx.png")},
    {OLESTR("\\\\server"), OLESTR("..\\fx.png"), OLESTR("\\\\server\\fx.png")},
    {OLESTR("\\\\server\\share\\a"), OLESTR(".."), OLESTR("\\\\server\\share")},
    // Empty parts.
    {OLESTR("C:\\regions"), OLESTR(""), OLESTR("C:\\regions")},
    {OLESTR("C:\\regions\\sub\\..\\"), OLESTR(""), OLESTR("C:\\regions\\")},
    {OLESTR("C:"), OLESTR(""), OLESTR("C:\\")},
};

TEST(PathTest, CombineWindowsForm) {
  for (const CombineCase& c : kCombineCases) {
#if defined(_WIN32)
    const WideString expected = c.platform ? c.platform : c.expected;
#else
    const WideString expected = c.expected;
#endif
    EXPECT_EQ(CombineByWindowsRules(c.directory, c.file), expected)
        << Narrow(c.directory) << " + " << Narrow(c.file);
  }
}

TEST(PathTest, ArgumentsEndAtTheirFirstNul) {
  const OLECHAR regionText[] = OLESTR("C:\\dir\\a.rgn\0\\x\\y.rgn");
  WideString region(regionText, sizeof regionText / sizeof(OLECHAR) - 1);
  path::RemoveFileSpec(region);
  EXPECT_EQ(region, OLESTR("C:\\dir"));
  const OLECHAR fileText[] = OLESTR("fx.png\0\\..\\..");
  const WideString file(fileText, sizeof fileText / sizeof(OLECHAR) - 1);
  const OLECHAR directoryText[] = OLESTR("C:\\dir\0\\sub");
  const WideString directory(directoryText, sizeof directoryText / sizeof(OLECHAR) - 1);
  EXPECT_EQ(path::Combine(directory, file), OLESTR("C:\\dir\\fx.png"));
}

// The joined path, before dots are resolved, must fit MAX_PATH characters with its terminator.
TEST(PathTest, CombineNeverExceedsTheBuffer) {
  struct Case {
    std::size_t directoryLength;  // "C:\" and then 'd's
    std::size_t fileLength;       // 'f's
  };
  const Case cases[] = {{250, 5}, {254, 4}, {254, 5}, {255, 4}, {257, 1}, {258, 1},
                        {259, 1}, {259, 0}, {300, 1}, {4, 254}, {4, 255}, {120, 200}};
  for (const Case& c : cases) {
    const WideString directory = OLESTR("C:\\") + WideString(c.directoryLength - 3, 'd');
    const WideString file(c.fileLength, 'f');
    const WideString joined = c.fileLength ? directory + OLESTR("\\") + file : directory;
    const WideString expected = joined.size() < MAX_PATH ? joined : WideString();
    EXPECT_EQ(path::Combine(directory, file), expected)
        << "directory " << c.directoryLength << " file " << c.fileLength;
  }
  // ".." that would shorten the result does not rescue a join that is too long.
  const WideString deep = OLESTR("C:\\") + WideString(250, 'd');
  EXPECT_EQ(path::Combine(deep, OLESTR("..\\") + WideString(20, 'f')), WideString());
  EXPECT_EQ(path::Combine(deep, OLESTR("..\\") + WideString(2, 'f')), OLESTR("C:\\ff"));
}

TEST(PathTest, CombineRefusesALongNameTakenAlone) {
  // The platform copies a lone name into its buffer cut to 259 characters, which names another
  // file; ours gives nothing.
  const WideString longName = OLESTR("D:\\") + WideString(270, 'f');
  const WideString fits = OLESTR("D:\\") + WideString(256, 'f');
#if defined(_WIN32)
  const WideString expected = longName.substr(0, MAX_PATH - 1);
#else
  const WideString expected;
#endif
  EXPECT_EQ(path::Combine(OLESTR("C:\\regions"), longName), expected);
  EXPECT_EQ(path::Combine(longName, OLESTR("")), expected);
  EXPECT_EQ(path::Combine(OLESTR("C:\\regions"), fits), fits);
}

#if defined(_WIN32)
// Our Windows-form rules, which the Linux build applies, against the real functions over many
// generated drive-letter and network paths. Left out are the inputs where the platform's own
// results are known to name a different file or read past its input: relative, rooted and
// drive-relative directories, and rooted names.
TEST(PathTest, OurWindowsRulesMatchThePlatformOnGeneratedPaths) {
  const WideString roots[] = {L"C:\\", L"D:\\", L"\\\\srv\\sh\\", L"\\\\srv\\", L"\\\\srv"};
  const WideString fileRoots[] = {L"", L"", L"", L"E:\\", L"\\\\srv\\sh\\"};
  const WideString elements[] = {L"a", L"bb", L".", L"..", L"", L"x.png"};
  std::mt19937 random(20261222);
  auto pick = [&random](const auto& table) { return table[random() % std::size(table)]; };
  auto make = [&](const WideString& root) {
    WideString p = root;
    const unsigned count = random() % 5;
    for (unsigned i = 0; i < count; ++i) {
      if (i) p += L'\\';
      // An empty first element would make a relative name rooted or a network one.
      WideString element = pick(elements);
      while (i == 0 && root.empty() && element.empty()) element = pick(elements);
      p += element;
    }
    if (random() % 4 == 0) p += L'\\';
    return p;
  };
  int mismatches = 0;
  for (int i = 0; i < 20000 && mismatches < 10; ++i) {
    const WideString directory = make(pick(roots));
    const WideString file = make(pick(fileRoots));
    const WideString ours = trelm::path::windows_rules::Combine(directory, file);
    const WideString platform = path::Combine(directory, file);
    WideString oursRemoved = directory, platformRemoved = directory;
    trelm::path::windows_rules::RemoveFileSpec(oursRemoved);
    path::RemoveFileSpec(platformRemoved);
    if (ours != platform || oursRemoved != platformRemoved) ++mismatches;
    EXPECT_EQ(ours, platform) << Narrow(directory) << " + " << Narrow(file);
    EXPECT_EQ(oursRemoved, platformRemoved) << Narrow(directory);
  }
}
#endif

#if !defined(_WIN32)

constexpr RemoveCase kPosixRemoveCases[] = {
    {u"/home/me/lower-third.rgn", u"/home/me"},
    {u"/home/me/", u"/home/me"},
    {u"/lower-third.rgn", u"/"},
    {u"/", u"/"},
    {u"regions/lower-third.rgn", u"regions"},
    {u"lower-third.rgn", u""},
    {u"", u""},
    // A backslash is part of a name.
    {u"/home/me/a\\b.rgn", u"/home/me"},
    {u"/data/sub\\dir/fx.rgn", u"/data/sub\\dir"},
    {u"/data/sub\\dir/", u"/data/sub\\dir"},
    {u"dir\\file.rgn", u""},
    {u"\\file.rgn", u""},
    {u"regions/\\", u"regions"},
    // Drive and network paths follow the Windows rules.
    {u"C:\\dir\\file.rgn", u"C:\\dir"},
    {u"c:dir/file.rgn", u"c:"},
    {u"\\\\server\\share\\dir\\file.rgn", u"\\\\server\\share\\dir"},
    {u"\\\\server\\share", u"\\\\server"},
    {u"1:\\dir\\file.rgn", u""},  // no drive letter: a name with a colon and backslashes
};

TEST(PathTest, RemoveFileSpecPosixForm) {
  for (const RemoveCase& c : kPosixRemoveCases) {
    WideString p = c.input;
    path::RemoveFileSpec(p);
    EXPECT_EQ(p, WideString(c.expected)) << "input " << Narrow(c.input);
  }
}

constexpr CombineCase kPosixCombineCases[] = {
    {u"/home/me", u"fx.png", u"/home/me/fx.png"},
    {u"/home/me/", u"fx.png", u"/home/me/fx.png"},
    {u"/", u"fx.png", u"/fx.png"},
    {u"/home/me", u"/x/fx.png", u"/x/fx.png"},
    {u"/home/me", u"../fx.png", u"/home/fx.png"},
    {u"/home/me", u"../../../fx.png", u"/fx.png"},
    {u"/home/me", u"./a/./b/../fx.png", u"/home/me/a/fx.png"},
    {u"/home/me", u"a//b", u"/home/me/a/b"},
    {u"/home/me", u"a/", u"/home/me/a/"},
    {u"/home/me", u"..", u"/home"},
    {u"/home/me", u"", u"/home/me"},
    {u"regions", u"fx.png", u"regions/fx.png"},
    {u"regions", u"../../fx.png", u"../fx.png"},
    {u"regions", u"..", u"."},
    {u"", u"fx.png", u"fx.png"},
    {u"", u"/x/../fx.png", u"/fx.png"},
    {u"", u"", u""},
    // A backslash is part of a name, in the directory and in the file.
    {u"/home/me", u"fx\\glow.png", u"/home/me/fx\\glow.png"},
    {u"/data/sub\\dir", u"fx.png", u"/data/sub\\dir/fx.png"},
    {u"/data/sub\\dir", u"../fx.png", u"/data/fx.png"},
    {u"/home/me", u"\\fx.png", u"/home/me/\\fx.png"},
    {u"/home/me", u"..\\fx.png", u"/home/me/..\\fx.png"},
    {u"dir\\sub", u"fx.png", u"dir\\sub/fx.png"},
    {u"", u"\\fx.png", u"\\fx.png"},
    // Drive and network names, written on Windows, are taken alone under the Windows rules.
    {u"/home/me", u"C:\\fx\\..\\glow.png", u"C:\\glow.png"},
    {u"/home/me", u"D:fx.png", u"D:fx.png"},
    {u"/home/me", u"\\\\server\\share\\fx.png", u"\\\\server\\share\\fx.png"},
    {u"/data/sub\\dir", u"\\\\server\\share\\x\\..\\fx.png", u"\\\\server\\share\\fx.png"},
    // A drive or network directory joins by the Windows rules.
    {u"\\\\server\\share\\regions", u"fx.png", u"\\\\server\\share\\regions\\fx.png"},
    {u"C:\\regions", u"fx/glow.png", u"C:\\regions\\fx/glow.png"},
};

TEST(PathTest, CombinePosixForm) {
  for (const CombineCase& c : kPosixCombineCases) {
    EXPECT_EQ(path::Combine(c.directory, c.file), WideString(c.expected))
        << Narrow(c.directory) << " + " << Narrow(c.file);
  }
  const WideString deep = u"/" + WideString(250, 'd');
  EXPECT_EQ(path::Combine(deep, WideString(7, 'f')), deep + u"/" + WideString(7, 'f'));
  EXPECT_EQ(path::Combine(deep, WideString(8, 'f')), WideString());
}

#endif

// ---- FileExists ---------------------------------------------------------------------------------

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("trelm-path-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(m_dir);
    // A name outside ASCII proves the conversion to the file system's encoding.
    m_file = m_dir / std::filesystem::path(u"r\u00e9gion-\u20ac.rgn");
    std::ofstream(m_file) << "x";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  static WideString Of(const std::filesystem::path& p) {
#if defined(_WIN32)
    const std::wstring s = p.wstring();
#else
    const std::u16string s = p.u16string();
#endif
    return WideString(s.begin(), s.end());
  }

  std::filesystem::path m_dir;
  std::filesystem::path m_file;
};

TEST_F(FileExistsTest, FindsFilesAndDirectoriesOnly) {
  EXPECT_TRUE(path::FileExists(Of(m_file).c_str()));
  EXPECT_TRUE(path::FileExists(Of(m_dir).c_str()));
  EXPECT_FALSE(path::FileExists(Of(m_dir / "missing.rgn").c_str()));
  EXPECT_FALSE(path::FileExists(OLESTR("")));
  EXPECT_FALSE(path::FileExists(nullptr));
#if !defined(_WIN32)
  // The lone surrogate is not replaced: the file the replacement would name is there.
  std::ofstream(m_dir / std::filesystem::path(u"\uFFFD.rgn")) << "x";
  ASSERT_TRUE(path::FileExists((Of(m_dir) + u"/\uFFFD.rgn").c_str()));
  WideString loneSurrogate = Of(m_dir) + u"/\xD800.rgn";
  EXPECT_FALSE(path::FileExists(loneSurrogate.c_str()));
#endif
}

TEST_F(FileExistsTest, RemoveFileSpecAndCombineFindTheSiblingOfAFile) {
  // The road of an effect file: directory of the region file, joined with the effect's name.
  WideString directory = Of(m_file);
  path::RemoveFileSpec(directory);
  EXPECT_EQ(directory, Of(m_dir));
  const WideString again = path::Combine(directory, Of(m_file.filename()));
  EXPECT_EQ(again, Of(m_file));
  EXPECT_TRUE(path::FileExists(again.c_str()));
}

}  // namespace
