// The skin blocks: their format, the ten that the program carries, and SetSkin.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/program.h"
#include "app/skin.h"
#include "app/skin_data.h"
#include "app/skin_format.h"
#include "common/system_texts.h"
#include "fake_main_window.h"
#include "platform/encoding.h"
#include "temp_home.h"

namespace qerith {
namespace {

// The size travels with the pointer, so a zero byte inside the string reaches the parser instead
// of ending the block early.
std::optional<Skin> Parse(const std::string& block) {
  return ParseSkinBlock(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
}

// The colours differ from one another, so a writer or reader that swaps two fields breaks the
// round trip. The refusal cases search the written block for this skin's exact text, such as
// "face=#123456" from {0x12, 0x34, 0x56}; if the name, face, frame width or radius changes here,
// those patterns must change too.
Skin SampleSkin() {
  Skin skin;
  skin.name = "Sample";
  skin.face = {0x12, 0x34, 0x56};
  skin.faceText = {0, 0, 0};
  skin.field = {0xff, 0xff, 0xff};
  skin.fieldText = {1, 2, 3};
  skin.button = {0xab, 0xcd, 0xef};
  skin.buttonText = {4, 5, 6};
  skin.accent = {7, 8, 9};
  skin.accentText = {10, 11, 12};
  skin.frame = {13, 14, 15};
  skin.caption = {16, 17, 18};
  skin.captionText = {19, 20, 21};
  skin.frameWidth = 2;
  skin.cornerRadius = 16;
  return skin;
}

TEST(SkinFormat, WrittenBlocksReadBack) {
  const Skin skin = SampleSkin();
  const std::string block = FormatSkinBlock(skin);
  // With position 0, rfind can match only at the very start, so this is a prefix check.
  EXPECT_EQ(block.rfind(".SHE", 0), 0u);
  auto read = Parse(block);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, skin);
}

TEST(SkinFormat, ReadsCommentsCrLfBlanksUnknownKeysAndDefaults) {
  // The blanks around the key and the value must go, while the one between the two words stays.
  // The block gives no frame-width or corner-radius, so the values checked at the end are the
  // defaults.
  std::string block = ".SHE 1\r\n; a comment\r\n\r\n  name =  Two words  \r\n";
  for (const char* key : {"face", "face-text", "field", "field-text", "button", "button-text", "accent", "accent-text",
                          "frame", "caption", "caption-text"}) {
    block += std::string("\t") + key + "=#A0b1C2\r\n";
  }
  block += "shadow=#000000\r\nfuture-key=anything at all";  // no line end at the very end
  auto skin = Parse(block);
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->name, "Two words");
  EXPECT_EQ(skin->caption, (SkinColour{0xa0, 0xb1, 0xc2}));
  EXPECT_EQ(skin->frameWidth, 1);
  EXPECT_EQ(skin->cornerRadius, 0);
}

TEST(SkinFormat, RefusesWhatIsNotASkin) {
  const std::string good = FormatSkinBlock(SampleSkin());
  // Changes the first match in a fresh copy of the good block. If the pattern is not there, find
  // gives npos and replace throws, so a pattern that no longer fits the written format cannot
  // quietly test an unchanged block.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string block = good;
    block.replace(block.find(from), from.size(), to);
    return block;
  };
  struct Case {
    const char* name;
    std::string block;
  };
  // Several cases isolate one rule: "1234567" is as long as "#123456", so its length does not give
  // it away; 17 is just above the sample's accepted radius of 16; the excess size sits in a
  // comment line, which is otherwise allowed. The zero byte needs an explicit string length, as a
  // plain literal would stop there.
  const Case cases[] = {
      {"empty", ""},
      {"no magic", replaced(".SHE 1", "SHE 1")},
      {"other version", replaced(".SHE 1", ".SHE 2")},
      {"magic without version", replaced(".SHE 1", ".SHE")},
      {"magic not alone on its line", replaced(".SHE 1\n", ".SHE 1 name=x\n")},
      {"zero byte", replaced("name=Sample", std::string("name=Sam\0ple", 11))},
      {"short colour", replaced("face=#123456", "face=#12345")},
      {"colour not hexadecimal", replaced("face=#123456", "face=#12345g")},
      {"colour without #", replaced("face=#123456", "face=1234567")},
      {"colour missing", replaced("face=#123456\n", "")},
      {"name missing", replaced("name=Sample\n", "")},
      {"empty name", replaced("name=Sample", "name=")},
      {"name too long", replaced("name=Sample", "name=" + std::string(65, 'n'))},
      {"control character in name", replaced("name=Sample", "name=Sa\x01mple")},
      {"key twice", replaced("face=#123456\n", "face=#123456\nface=#123456\n")},
      {"line without =", replaced("face=#123456\n", "face=#123456\nfacade\n")},
      {"key with capitals", replaced("face=", "Face=")},
      {"empty key", replaced("face=#123456\n", "face=#123456\n=x\n")},
      {"frame too wide", replaced("frame-width=2", "frame-width=9")},
      {"radius too large", replaced("corner-radius=16", "corner-radius=17")},
      {"negative width", replaced("frame-width=2", "frame-width=-1")},
      {"three-digit radius", replaced("corner-radius=16", "corner-radius=016")},
      {"too long", good + "; " + std::string(kMaxSkinBlockSize, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Parse(c.block)) << c.name;
  }
  EXPECT_FALSE(ParseSkinBlock(nullptr, 0));
}

// Every cut of a block and every single changed byte is read without a fault; a cut block is
// refused until it holds every required line.
TEST(SkinFormat, CutAndDamagedBlocksAreHandled) {
  const std::string good = FormatSkinBlock(SampleSkin());
  const std::size_t lastRequired = good.find("caption-text=");
  for (std::size_t size = 0; size <= good.size(); ++size) {
    auto skin = Parse(good.substr(0, size));
    // The added text is 20 characters, as long as the real line. A cut 19 characters into it
    // leaves a colour of five digits and must be refused; from 20 on nothing is asserted, since a
    // cut inside a later line may or may not leave a readable block.
    if (size < lastRequired + std::string("caption-text=#000000").size()) {
      EXPECT_FALSE(skin) << "cut at " << size;
    }
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    // The values include line ends, a blank and the format's own "=" and "#", which can split or
    // join lines. Some damaged blocks are still valid skins, so the result is dropped and only the
    // return from the parser counts.
    for (int value : {0x00, 0x0a, 0x0d, 0x20, 0x3d, 0x23, 0x80, 0xff}) {
      std::string damaged = good;
      damaged[at] = static_cast<char>(value);
      (void)Parse(damaged);
    }
  }
}

TEST(SkinBlocks, TheTenBuiltInSkinsAreReadable) {
  EXPECT_EQ(SkinCount(), 10);
  std::set<std::string> names;
  for (int number = 1; number <= 10; ++number) {
    SCOPED_TRACE(number);
    auto data = SkinData(number);
    // Must stop the test here when it fails, because the next check reads four bytes.
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), 4), ".SHE");
    auto skin = ParseSkinBlock(data.data(), data.size());
    ASSERT_TRUE(skin);
    names.insert(skin->name);
  }
  // The set drops duplicates, so ten entries mean that the ten names all differ.
  EXPECT_EQ(names.size(), 10u);
  EXPECT_TRUE(SkinData(0).empty());
  EXPECT_TRUE(SkinData(11).empty());
  // The main window's skin draws the check box's caption black.
  EXPECT_EQ(ParseSkinBlock(SkinData(8).data(), SkinData(8).size())->faceText, (SkinColour{0, 0, 0}));
}

TEST(SetSkin, HandsTheSkinToTheKitAndRecordsItsNumber) {
  // Declared before the program, so HOME and the settings folder are replaced before it is built
  // and restored only after it is gone.
  test::TempHome home;
  Program program;
  std::vector<std::string> calls;
  test::FakeSkinKit kit(calls);

  EXPECT_EQ(SetSkin(8, kit, program), 8);

  EXPECT_EQ(program.SkinNumber(), 8);
  const auto skin8 = ParseSkinBlock(SkinData(8).data(), SkinData(8).size());
  // Comparing the whole list also proves that the kit was called once and for nothing else.
  EXPECT_EQ(calls, (std::vector<std::string>{"kit skin " + skin8->name}));
  EXPECT_EQ(kit.applied, skin8);
  EXPECT_EQ(program.ReadSetting(platform::SystemTextFromUtf8(texts::kKeySkinNumber)), "8");
}

}  // namespace
}  // namespace qerith
