// The portable parts of the component layer: reading layouts, scaling
// arithmetic and the application title.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/core/application.h"
#include "platform/core/embedded_resources.h"
#include "platform/core/exceptions.h"
#include "platform/core/form_layout.h"
#include "platform/core/forms.h"
#include "platform/core/unicode.h"
#include "platform/shared/font_metrics.h"

// This test program's linked-in resources.
const EmbeddedResource kEmbeddedResources[] = {
    {"FIRST", "one"},
    {"SECOND", std::string_view("t\0o", 3)},
    {{}, {}},
};

namespace {

// Names match case-sensitively, so "first" misses "FIRST", and a miss comes back as an empty
// optional rather than an empty string.
TEST(EmbeddedResources, FoundByExactName) {
  EXPECT_EQ(FindEmbeddedResource("FIRST"), "one");
  // The table gives this value an explicit length of 3, so the zero byte in its middle counts as
  // data. Built from the bare literal, the view would stop at that byte and have a size of 1.
  EXPECT_EQ(FindEmbeddedResource("SECOND")->size(), 3u);
  EXPECT_EQ(FindEmbeddedResource("first"), std::nullopt);
  EXPECT_EQ(FindEmbeddedResource("THIRD"), std::nullopt);
}

TEST(FormLayout, ReadsObjectsPropertiesAndValues) {
  const LayoutObject root = ParseFormLayout(
      "object Form1: TForm1\n"
      "  Caption = 'It''s Form1'\n"
      "  ClientWidth = -442\n"
      "\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Color = clBtnFace\n"
      "  object Button1: TButton\n"
      "    Caption = 'рисовать'\n"
      "    OnClick = Button1Click\n"
      "  end\n"
      "end\n",
      "TEST");
  EXPECT_EQ(root.name, "Form1");
  EXPECT_EQ(root.className, "TForm1");
  // Four, not six: the two properties inside Button1 belong to the child. ASSERT stops the test
  // here on a mismatch, because the indexing below would otherwise read past the end of the
  // vector.
  ASSERT_EQ(root.properties.size(), 4u);
  // Inside a quoted string a doubled quote stands for one quote character.
  EXPECT_EQ(root.properties[0].value.AsString(), "It's Form1");
  EXPECT_EQ(root.properties[1].value.AsInteger(), -442);
  EXPECT_EQ(root.properties[2].name, "Font.Style");
  EXPECT_EQ(root.properties[2].value.AsSet(), (std::vector<std::string>{"fsBold", "fsItalic"}));
  // Lines count from 1 and the blank fourth line is included, which puts Font.Style on 5 and
  // Button1 on 7.
  EXPECT_EQ(root.properties[2].line, 5);
  EXPECT_EQ(root.properties[3].value.AsIdentifier(), "clBtnFace");
  ASSERT_EQ(root.children.size(), 1u);
  const LayoutObject& button = root.children[0];
  EXPECT_EQ(button.name, "Button1");
  EXPECT_EQ(button.line, 7);
  EXPECT_EQ(button.properties[0].value.AsString(), "рисовать");
  EXPECT_EQ(button.properties[1].value.AsIdentifier(), "Button1Click");
}

TEST(FormLayout, SyntaxErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "line 0: the layout is empty"},
      {"form Form1: TForm1\nend\n", "line 1: 'object Name: Class' expected"},
      {"object Form1 TForm1\nend\n", "line 1: ':' expected"},
      {"object Form1: TForm1\n  Caption 'x'\nend\n", "line 2: '=' expected after Caption"},
      {"object Form1: TForm1\n  Caption = 'x\nend\n", "line 2: unterminated string"},
      {"object Form1: TForm1\n  Width = 12px\nend\n", "line 2: unexpected text after the value of Width"},
      {"object Form1: TForm1\n  Width = 99999999999999999999\nend\n", "line 2: malformed integer"},
      {"object Form1: TForm1\n  Font.Style = [fsBold\nend\n", "line 2: ']' expected"},
      {"object Form1: TForm1\n  Width = 1\n", "line 2: 'end' of Form1 missing"},
      {"object Form1: TForm1\nend\nend\n", "line 3: text after the final 'end'"},
  };
  for (const auto& c : cases) {
    try {
      ParseFormLayout(c.text, "TEST");
      // Reached only when the parser returned without throwing. The failure is not fatal, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EReadError& error) {
      // The expected text is searched for within the message, so the parser may put other words
      // around it.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(FormLayout, ValuesOfTheWrongKindAreRefused) {
  // 2147483648 is one more than the largest int, yet the layout parses: the range is checked when
  // AsInteger is called. The twenty-digit number in the syntax cases is different and already
  // fails while parsing.
  const LayoutObject root = ParseFormLayout("object A: B\n  I = 2147483648\n  S = 'x'\n  B = Maybe\nend\n", "TEST");
  EXPECT_THROW(root.properties[0].value.AsInteger(), Exception);
  EXPECT_THROW(root.properties[1].value.AsIdentifier(), Exception);
  EXPECT_THROW(root.properties[1].value.AsInteger(), Exception);
  EXPECT_THROW(root.properties[2].value.AsBoolean(), Exception);
  EXPECT_THROW(root.properties[2].value.AsSet(), Exception);
}

// -11 * 144 / 96 is -16.5 and must give -17; plain integer division would give -16. The sign of
// the divisor counts too: 7 * 1 / -2 is -3.5 and gives -4. Other fractions go to the nearest
// integer, as 152 / 13 = 11.69 gives 12.
TEST(MulDiv, RoundsHalvesAwayFromZero) {
  const struct {
    int a, b, c, result;
  } cases[] = {
      {-11, 144, 96, -17},  // -16.5
      {11, 144, 96, 17},   {-11, 96, 96, -11}, {442, 19, 13, 646}, {384, 19, 13, 561}, {8, 19, 13, 12},
      {7, 1, 2, 4},        {-7, 1, 2, -4},     {7, 1, -2, -4},     {5, 1, 3, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

// As the system's MulDiv: -1 for no divisor and for a result past 32 bits,
// never a trap or a wrapped value.
TEST(MulDiv, NoDivisorOrNo32BitResultIsMinusOne) {
  // Only the final quotient has to fit in 32 bits. kMost * kMost / kMost passes through a product
  // near 2^62 and still gives kMost, so the product needs a wider type. kLeast / -1 is 2^31, one
  // too many, and gives -1. As -1 is also an ordinary quotient, a caller can't tell the two apart
  // by the result alone.
  constexpr int kMost = std::numeric_limits<int>::max(), kLeast = std::numeric_limits<int>::min();
  const struct {
    int a, b, c, result;
  } cases[] = {
      {442, 20, 0, -1},     {kMost, 2, 1, -1},         {kLeast, 1, -1, -1},
      {kLeast, 1, 1, kLeast}, {kMost, kMost, kMost, kMost}, {kMost, 3, 2, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

// Any font height gives a cell and a character height, the largest held to
// INT_MAX, without overflowing.
TEST(FontMetrics, CellAndCharacterHeightsOfAnyHeight) {
  // A negative height is a character height and a positive one a cell height; the expected figures
  // keep them at 13 to 11. So -17 gives a cell of 17 * 13 / 11 = 20.09, rounded to 20. kLeast has
  // no positive counterpart in int, hence both of its results stop at kMost.
  constexpr int kMost = std::numeric_limits<int>::max(), kLeast = std::numeric_limits<int>::min();
  const struct {
    int height, cell, character;
  } cases[] = {
      {-11, 13, 11}, {13, 13, 11},  {-17, 20, 17},  {0, 0, 0},
      {-200000000, 236363636, 200000000}, {kLeast, kMost, kMost}, {kMost, kMost, 1817101547},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellHeight({"", c.height}), c.cell) << c.height;
    EXPECT_EQ(CharacterHeight({"", c.height}), c.character) << c.height;
  }
}

// The directory has to go before the cut at the dot, or "./build/PARABOLA" would end up empty.
// Both slash and backslash separate directories. A name that starts with a dot leaves an empty
// title. "First character" means a whole code point, not a byte, as the two-byte letters show.
TEST(ApplicationTitle, CutAtTheFirstDotAndLowerCasedAfterTheFirstCharacter) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"DEMO.V2.EXE", "Demo"},
      {"/usr/bin/parabola", "parabola"},
      {"C:\\Apps\\Parabola.exe", "Parabola"},
      {"./build/PARABOLA", "Parabola"},
      {"x", "x"},
      {".hidden", ""},
      // Every alphabet: Cyrillic, Latin-1, Greek (final sigma aside), Latin
      // Extended-A; the first character keeps its case, lower or not.
      {"РИСУНОК.EXE", "Рисунок"},
      {"ÀBÇD.x", "Àbçd"},
      {"ΑΒΓΔ", "Αβγδ"},
      {"ŁÓDŹ.exe", "Łódź"},
      {"ёЖИК", "ёжик"},
      {"ÉTÉ", "Été"},
      // Characters with no case, and bytes that are no UTF-8, stay as they are.
      {"A1-Ω_Я", "A1-ω_я"},
      {"AB\xff\xc3-C", "Ab\xff\xc3-c"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationTitle(c.path), c.title) << c.path;
}

// Each bad byte yields one empty result and decoding resumes at the next byte, so a malformed
// sequence of four bytes gives four empty entries.
TEST(Utf8, DecodesWellFormedSequencesAndStepsOverBadBytes) {
  const struct {
    std::string text;
    std::vector<std::optional<char32_t>> codes;
  } cases[] = {
      {"a\u00e9\u0416\u20ac\U0001F600", {U'a', U'\u00e9', U'\u0416', U'\u20ac', U'\U0001F600'}},
      {"\xc0\xaf", {std::nullopt, std::nullopt}},                                      // an overlong '/'
      {"\xed\xa0\x80", {std::nullopt, std::nullopt, std::nullopt}},                    // a surrogate
      {"\xe2\x82", {std::nullopt, std::nullopt}},                                      // cut short
      {"\xf4\x90\x80\x80", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    std::vector<std::optional<char32_t>> codes;
    std::string encoded;
    // The loop has no increment of its own: DecodeUtf8 moves the position on. It must advance by
    // at least one byte even on bad input, or this would never end.
    for (std::size_t at = 0; at < c.text.size();) {
      codes.push_back(DecodeUtf8(c.text, at));
      if (codes.back()) AppendUtf8(encoded, *codes.back());
    }
    EXPECT_EQ(codes, c.codes) << c.text;
    // Bad bytes add nothing to the encoded text, so the round trip can match only where every step
    // decoded.
    if (std::find(codes.begin(), codes.end(), std::nullopt) == codes.end()) {
      EXPECT_EQ(encoded, c.text);
    }
  }
}

// The distance between the cases varies: 32 for Latin-1 letters, 1 for U+0100, 40 for Deseret, and
// Ÿ maps down to U+00FF. No single offset would do. The multiplication sign lies among the Latin-1
// capitals but has no lower case, and a letter already in lower case maps to itself.
TEST(LowerCase, FollowsTheUnicodeTable) {
  const struct {
    char32_t upper, lower;
  } cases[] = {
      {U'A', U'a'},
      {U'Z', U'z'},
      {U'\u00c0', U'\u00e0'},
      {U'\u00d7', U'\u00d7'} /* multiplication sign */,
      {U'\u0100', U'\u0101'},
      {U'\u0101', U'\u0101'},
      {U'\u0178', U'\u00ff'} /* Ÿ */,
      {U'\u0130', U'i'} /* İ: its simple mapping (the full one adds a dot) */,
      {U'\u0401', U'\u0451'},
      {U'\u042f', U'\u044f'},
      {U'\u0391', U'\u03b1'},
      {U'\u10a0', U'\u2d00'} /* Georgian */,
      {U'\uff21', U'\uff41'} /* fullwidth A */,
      {U'\U00010400', U'\U00010428'} /* Deseret */,
      {U'1', U'1'},
      {U'\u4e00', U'\u4e00'},
  };
  // The cast makes a failure print the code point as a hexadecimal number.
  for (const auto& c : cases) EXPECT_EQ(ToLowerCase(c.upper), c.lower) << std::hex << static_cast<unsigned>(c.upper);
}

}  // namespace
