// Texts: views, builders, the per-thread ring, number texts, scanner, paths.
#include "framework/strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string S(aStrd s) { return s.Str(); }

// The width is passed before the value because each format takes it through a star.
std::string Printf(const char* fmt, long long v, int w) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, w, v);
  return buf;
}

// What a 32- or 64-bit number looks like under the width rules: 0 = shortest,
// > 0 = blank-padded on the left, < 0 = zero-padded after the sign.
std::string IntReference(long long v, int w) {
  // Widths beyond 28 either way count as 28, so a width of 30 gives 28 characters.
  if (w > 28) w = 28;
  if (w < -28) w = -28;
  if (w == 0) return Printf("%*lld", v, 0);
  if (w > 0) return Printf("%*lld", v, w);
  // The zero flag counts the sign within the width and puts the zeros behind it: -7 at width -4 is
  // "-007".
  return Printf("%0*lld", v, -w);
}

// Works on the digits as text, independent of the arithmetic under test: 5 with two decimals
// becomes "005", then "0.05".
std::string FixedReference(long long v, int d, int w) {
  // Negating as unsigned also works for the most negative value, whose magnitude has no signed
  // counterpart.
  unsigned long long m = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string digits = std::to_string(m);
  if (static_cast<int>(digits.size()) <= d) digits.insert(0, d + 1 - digits.size(), '0');
  std::string body = d > 0 ? digits.substr(0, digits.size() - d) + "." + digits.substr(digits.size() - d) : digits;
  // Width 0 asks for the shortest form, so 1.50 becomes "1.5" and 1.00 loses its point too.
  // Without decimals nothing is stripped, or 100 would turn into 1.
  if (w == 0 && d > 0) {
    while (body.back() == '0') body.pop_back();
    if (body.back() == '.') body.pop_back();
  }
  if (w == 0) return (v < 0 ? "-" : "") + body;
  std::string sign = v < 0 ? "-" : "";
  int width = w < 0 ? -w : w;
  int pad = width - static_cast<int>(sign.size() + body.size());
  // A number wider than the field is shown whole.
  if (pad < 0) pad = 0;
  // Blanks go before the sign, zeros between sign and digits.
  if (w > 0) return std::string(pad, ' ') + sign + body;
  return sign + std::string(pad, '0') + body;
}

TEST(FwNumberTexts, MatchPrintfOverRandomValuesAndWidths) {
  std::mt19937 rng(1234);
  // The range goes past 28 on both sides so that the cap on widths is met as well.
  std::uniform_int_distribution<int> width(-30, 30);
  std::vector<std::int32_t> values = {0, 1, -1, 9, -10, INT_MAX, INT_MIN, 1000000000, -999999999};
  // The random shift spreads the values over all magnitudes; unshifted, nearly all would have nine
  // or ten digits.
  for (int i = 0; i < 4000; ++i) values.push_back(static_cast<std::int32_t>(rng()) >> (rng() % 31));
  for (std::int32_t v : values) {
    int w = width(rng);
    ASSERT_EQ(S(IntText(v, w)), IntReference(v, w)) << v << " width " << w;
    ASSERT_EQ(S(IntText(v, 0)), std::to_string(v));
    char hex[64];
    // Hexadecimal texts follow the same width cap, and negative values show as their unsigned
    // 32-bit pattern.
    int hw = w > 28 ? 28 : (w < -28 ? -28 : w);
    if (hw >= 0)
      std::snprintf(hex, sizeof hex, "%*X", hw, static_cast<unsigned>(v));
    else
      std::snprintf(hex, sizeof hex, "%0*X", -hw, static_cast<unsigned>(v));
    ASSERT_EQ(S(HexText(static_cast<std::uint32_t>(v), w)), hex) << v << " width " << w;
  }
}

TEST(FwNumberTexts, Int64MatchesPrintfIncludingExtremes) {
  std::mt19937_64 rng(99);
  std::vector<std::int64_t> values = {0, INT64_MAX, INT64_MIN, -1, 1000000000000LL};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::int64_t>(rng()) >> (rng() % 63));
  for (std::int64_t v : values)
    for (int w : {0, 5, 25, -3, -25}) ASSERT_EQ(S(Int64Text(v, w)), IntReference(v, w)) << v << " " << w;
}

TEST(FwNumberTexts, FixedMatchesReference) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::int32_t v = i == 0 ? INT_MIN : static_cast<std::int32_t>(rng()) >> (rng() % 31);
    // Up to 12 decimals is more than the ten digits of a 32-bit number, so zeros right after the
    // point are covered.
    int d = static_cast<int>(rng() % 13);
    int w = static_cast<int>(rng() % 41) - 20;
    ASSERT_EQ(S(FixedText(v, d, w)), FixedReference(v, d, w)) << v << " d " << d << " w " << w;
  }
}

TEST(FwNumberTexts, DocumentedExamples) {
  EXPECT_EQ(S(IntText(42, 0)), "42");
  EXPECT_EQ(S(IntText(-7, 4)), "  -7");
  EXPECT_EQ(S(IntText(-7, -4)), "-007");
  EXPECT_EQ(S(IntText(0, -3)), "000");
  EXPECT_EQ(S(IntText(INT_MIN, 0)), "-2147483648");
  // The width of 30 is capped at 28: 27 blanks and the digit.
  EXPECT_EQ(S(IntText(5, 30)), std::string(27, ' ') + "5");
  EXPECT_EQ(S(FixedText(150, 2, 0)), "1.5");
  EXPECT_EQ(S(FixedText(150, 2, 6)), "  1.50");
  EXPECT_EQ(S(FixedText(5, 2, 0)), "0.05");
  EXPECT_EQ(S(FixedText(100, 2, 0)), "1");
  EXPECT_EQ(S(HexText(26, -4)), "001A");
  aStrd t = IntText(123, 0);
  EXPECT_EQ(t.p[t.n], '\0');
}

TEST(FwTempRing, RequestsAreCappedAndWrapAtTheTop) {
  aStringMaker big = TempText(10000);
  // One byte of the ring is kept for the closing zero, so the largest text is 9999 bytes.
  EXPECT_EQ(big.capacity, kTempRingSize - 1);
  EXPECT_EQ(big.items[big.capacity], '\0');
  // The next request no longer fits below and restarts at the top, over the old text.
  aStringMaker small = TempText(10);
  // Ten characters and their zero take 11 bytes, which end exactly at the end of the ring; the
  // large text began at its start.
  EXPECT_EQ(small.items + 11, big.items + kTempRingSize);
  aStringMaker fixed = TempText(3);
  // A ring builder cannot grow, so what exceeds the requested 3 characters is dropped.
  fixed.Append("abcdef");
  EXPECT_EQ(S(fixed.Strd()), "abc");
  EXPECT_STREQ(fixed.items, "abc");
  EXPECT_EQ(S(TempStrd(std::string(12000, 'x'))).size(), 9999u);
}

TEST(FwTempRing, EachThreadHasItsOwnRing) {
  // Two threads fill their rings at full speed; neither may see the other's bytes.
  std::atomic<bool> bad{false};
  auto worker = [&](char c) {
    for (int i = 0; i < 20000 && !bad; ++i) {
      // The text is at most 700 bytes and one small request follows before it is checked, so the
      // thread's own wrap does not overwrite it. A wrong byte therefore points to the other
      // thread.
      aStrd t = TempStrd(std::string(1 + i % 700, c));
      aStrd n = IntText(i, 0);
      for (int k = 0; k < t.n; ++k)
        if (t.p[k] != c) bad = true;
      if (S(n) != std::to_string(i)) bad = true;
    }
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  EXPECT_FALSE(bad);
}

TEST(FwViews, SubTrimAndCompare) {
  aStrd s("abcdef");
  // A negative start moves to 0 without shortening the length: five characters still come back.
  EXPECT_EQ(S(s.Sub(-3, 5)), "abcde");
  EXPECT_EQ(S(s.Sub(4, 100)), "ef");
  // A start past the end gives a view with a null pointer, not merely an empty one.
  EXPECT_EQ(s.Sub(9, 1).CStr(), nullptr);
  // The byte A0 is not a blank, so it also shields the space before it.
  EXPECT_EQ(S(TrimRight(aStrd("ab \xA0"))), "ab \xA0");
  EXPECT_EQ(aStrd(" \t \n").Trim().CStr(), nullptr);
  EXPECT_EQ(S(aStrd("  x y  ").Trim()), "x y");
  EXPECT_TRUE(SameText("HeLLo", "hello"));
  EXPECT_FALSE(SameText("\xC4", "\xE4"));  // only A-Z fold
  // The second argument is an offset: 6 characters less 2 leaves 4, and an offset past the end
  // gives 0.
  EXPECT_EQ(TextLength("abcdef", 2), 4);
  EXPECT_EQ(TextLength("ab", 5), 0);
  EXPECT_EQ(TextLength(nullptr, 0), 0);
  // A count of 0 does not mean an empty comparison: the texts are compared up to their difference.
  // With a count of 2 the differing third byte is out of reach.
  EXPECT_EQ(MemCompare("abc", "abd", 0), 'c' - 'd');
  EXPECT_EQ(MemCompare("abc", "abd", 2), 0);
  EXPECT_EQ(TextHash("", 0), 0u);
  // Each byte is added and the sum multiplied by 257, the last byte included: (97 * 257 + 98) *
  // 257 = 6431939.
  EXPECT_EQ(TextHash("ab", 0), ((('a') * 257u + 'b') * 257u));
  // The copy is zero-terminated though the view ends mid-word, and the caller frees it with
  // delete[]. An empty text gives null, not an empty copy.
  char* copy = NewText(aStrd("hello", 3));
  EXPECT_STREQ(copy, "hel");
  delete[] copy;
  EXPECT_EQ(NewText(""), nullptr);
  EXPECT_EQ(Limit(5, 10, 3), 10);  // the minimum wins when limits cross
}

TEST(FwBuilders, FixedBuildersCutAndGrowingBuildersGrowBySteps) {
  char buf[8] = {};
  aStringMaker fixed(buf, 5, 0);
  // Only three of the five new characters still fit; the cut is silent and later appends change
  // nothing.
  fixed.Append("ab").Append("cdefg");
  EXPECT_EQ(S(fixed.Strd()), "abcde");
  fixed.AppendChar('z');
  EXPECT_EQ(fixed.Length(), 5);

  aString grow(0, 20);
  grow.AppendChar('x');
  EXPECT_EQ(grow.capacity, 20);
  grow.Append(std::string(25, 'y'));
  // 26 characters need two steps of 20.
  EXPECT_EQ(grow.capacity, 40);
  // MakeRoom shifts the text up and counts the gap as part of it, so the caller must fill the gap.
  grow.MakeRoom(0, 2);
  grow.items[0] = '<';
  grow.items[1] = '>';
  EXPECT_EQ(S(grow.Strd()), "<>x" + std::string(25, 'y'));
  // 28 characters doubled exceed the capacity of 40, so the block is replaced while the source
  // still points into it.
  grow.Append(grow.Strd());  // appending itself across a growth
  EXPECT_EQ(grow.Length(), 56);
  EXPECT_EQ(aString(0, 20).CStr(), nullptr);
  // A gap near the 32-bit limit is refused whole, never rounded into a small block.
  aString huge(0, 80);
  // Rounding 2147483637 up to the next multiple of 80 gives 2147483680, more than a 32-bit integer
  // holds.
  huge.MakeRoom(0, INT_MAX - 10);
  EXPECT_EQ(huge.Length(), 0);
  EXPECT_EQ(huge.capacity, 0);
  aString w("a", 4, 4);
  // AppendWord puts one blank between the words.
  w.AppendWord("b").AppendWord('c');
  EXPECT_STREQ(w.CStr(), "a b c");
}

TEST(FwTextOps, QuoteAndFormat) {
  EXPECT_EQ(S(QuoteText("a\"b\"c")), "\"a\"\"b\"\"c\"");
  // With its two quotes this text fills the 9999 bytes exactly; one more character gives an empty
  // text instead of one missing its closing quote.
  EXPECT_EQ(S(QuoteText(std::string(9997, 'q'))).size(), 9999u);
  EXPECT_EQ(S(QuoteText(std::string(9998, 'q'))), "");
  // A percent sign without a digit behind it stays as it is.
  EXPECT_EQ(S(FormatText("%1 of %2 (%x) 100%", "3", "7")), "3 of 7 (%x) 100%");
  // A doubled percent sign gives one and uses up both, so the 1 after it is plain text and no
  // argument.
  EXPECT_EQ(S(FormatText("%%1 %9", "a", {}, {}, {}, {}, {}, {}, {}, "nine")), "%1 nine");
  std::string longArg(300, 'q');
  EXPECT_EQ(S(FormatText("<%1>", longArg)), "<" + longArg + ">");
}

TEST(FwScanner, NumbersWordsAndQuotes) {
  aScanString a("-x");
  // A minus without digits is no number, so the fallback is returned.
  EXPECT_EQ(a.ReadInt(9), 9);
  aScanString b("12ab");
  EXPECT_EQ(b.ReadInt(0), 12);
  EXPECT_EQ(S(b.Rest()), "ab");
  aScanString c("3.14159");
  // Digits beyond the wanted decimals are dropped without rounding but still consumed, so nothing
  // remains.
  EXPECT_EQ(c.ReadFixed(2), 314);
  EXPECT_EQ(c.Remaining(), 0);
  // Missing decimals count as zeros: 1.5 with two decimals is 150.
  EXPECT_EQ(aScanString("1.5").ReadFixed(2), 150);
  EXPECT_EQ(aScanString("-2").ReadFixed(1), -20);
  EXPECT_EQ(aScanString("x").ReadFixed(2), 0);
  aScanString d("ONE");
  // AcceptWord ignores case and needs no word end: it takes "ON" and leaves the "E".
  EXPECT_TRUE(d.AcceptWord("on"));
  EXPECT_EQ(S(d.Rest()), "E");
  aScanString e("\"say \"\"hi\"\"\" rest");
  EXPECT_EQ(S(e.ReadQuoted("dflt")), "say \"hi\"");
  EXPECT_EQ(S(e.Rest()), " rest");
  aScanString f("noquote");
  // Without an opening quote the fallback comes back and the position does not move.
  EXPECT_EQ(S(f.ReadQuoted("dflt")), "dflt");
  EXPECT_EQ(f.Position(), 0);
  aScanString g("\"open end");
  // A missing closing quote ends the text at the end of the input.
  EXPECT_EQ(S(g.ReadQuoted("")), "open end");
  // A quoted text is whole or, past the ring's 9 999 bytes, empty: never cut.
  std::string fits = "\"" + std::string(9999, 'p') + "\"";
  EXPECT_EQ(S(aScanString{aStrd(fits)}.ReadQuoted("d")).size(), 9999u);
  std::string tooLong = "\"" + std::string(9999, 'p') + "\"\"\" tail";
  aScanString q{aStrd(tooLong)};
  // The doubled quote makes the content 10000 bytes, one too many. The scanner still moves past
  // the closing quote, so parsing can go on behind it.
  EXPECT_EQ(S(q.ReadQuoted("d")), "");
  EXPECT_EQ(S(q.Rest()), " tail");
  aScanString h("word\x01  next");
  h.SkipWord();
  // A control character ends the word but is not skipped like the blanks that follow a word.
  EXPECT_EQ(h.Peek(), '\x01');
}

TEST(FwScanner, LongDigitRunsSaturate) {
  EXPECT_EQ(aScanString("99999999999999999999999").ReadInt(0), INT_MAX);
  EXPECT_EQ(aScanString("-99999999999999999999999").ReadInt(0), INT_MIN);
  EXPECT_EQ(aScanString("2147483647").ReadInt(0), INT_MAX);
  // The lowest value is reached exactly; its magnitude is one more than the highest positive
  // value.
  EXPECT_EQ(aScanString("-2147483648").ReadInt(0), INT_MIN);
  EXPECT_EQ(aScanString("123456789012345.678").ReadFixed(3), INT_MAX);
  EXPECT_EQ(aScanString("-5.25").ReadFixed(4), -52500);
}

// One path and its expected parts; base is the name without its trailing digits, value the number
// those digits form, or 0 without any.
struct PathCase {
  const char* path;
  const char* drive;
  const char* folder;
  const char* name;
  const char* ext;
  const char* base;
  std::int32_t value;
};

TEST(FwPaths, PartsOfPaths) {
  const PathCase cases[] = {
      {"C:\\clips\\take012.avi", "C:", "\\clips\\", "take012", ".avi", "take", 12},
      {"clip.avi", "", "", "clip", ".avi", "clip", 0},
      {"D:\\a.b\\clip", "D:", "\\a.b\\", "clip", "", "clip", 0},
      {"name.", "", "", "name", ".", "name", 0},
      {"/mix/ed\\7", "", "/mix/ed\\", "7", "", "", 7},
      {"", "", "", "", "", "", 0},
  };
  // A dot in a folder name starts no extension, a lone final dot is one by itself, both slashes
  // separate folders, and a name of digits alone has an empty base.
  for (const PathCase& c : cases) {
    aPathInfo p{aStrd(c.path)};
    EXPECT_EQ(S(p.drive), c.drive) << c.path;
    EXPECT_EQ(S(p.folder), c.folder) << c.path;
    EXPECT_EQ(S(p.name), c.name) << c.path;
    EXPECT_EQ(S(p.ext), c.ext) << c.path;
    EXPECT_EQ(S(p.base), c.base) << c.path;
    EXPECT_EQ(p.value, c.value) << c.path;
  }
  aPathInfo p{aStrd("C:\\x\\y.txt")};
  EXPECT_EQ(S(p.FileName()), "y.txt");
  EXPECT_EQ(S(p.WithoutExt()), "C:\\x\\y");
  EXPECT_EQ(S(PathFolderOf(p)), "C:\\x\\");
  // The second path supplies the parts the first one lacks, here drive, folder and extension, but
  // never its name.
  EXPECT_EQ(S(MergePath("name", "C:\\dir\\old.lng")), "C:\\dir\\name.lng");
  // The folder has 9992 characters and the name 8, together one more than the ring can hold.
  std::string longFolder = "/" + std::string(9990, 'f') + "/";
  EXPECT_EQ(S(MergePath("clip.avi", aStrd(longFolder + "x"))), "");  // too long for the ring: no cut path
  aPathInfo empty;
  EXPECT_EQ(empty.name.CStr(), nullptr);
}

TEST(FwMemory, MovesAndFills) {
  unsigned char b[16];
  for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(i);
  // The ranges overlap. A plain forward copy would read bytes it had already overwritten and leave
  // 1 in b[9] instead of 7.
  MemMove(b + 2, b, 8);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[9], 7);
  // The count is in units, not bytes, and the low byte comes first: 1 2 1 2.
  FillShorts(b, 2, 0x0201);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 2);
  Fill3Bytes(b, 2, 0x030201);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[5], 3);
  const unsigned char pat[5] = {9, 8, 7, 6, 5};
  // Three copies of five bytes fill b[0] to b[14], so the third begins at b[10].
  FillPattern(b, 3, pat, 5);
  EXPECT_EQ(b[10], 9);
  EXPECT_EQ(b[14], 5);
  // A count of 0 writes nothing; the 9 is left from the pattern.
  FillWords(b, 0, 0xFFFFFFFF);
  EXPECT_EQ(b[0], 9);
}

}  // namespace

// Text from outside as shown on a terminal or in the log book: nothing in it
// can move the cursor, clear the screen, ring or retitle the terminal, or
// reorder or hide text unseen, and what is not UTF-8 shows as the
// replacement character.
TEST(PrintableTextTest, ControlCharactersAreEscapedAndBadBytesReplaced) {
  // Every byte of a malformed sequence gets a replacement of its own: a cut three-byte character
  // with two bytes left shows two of them.
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"C:\\titles\\news 1.spt", "C:\\titles\\news 1.spt"},  // backslashes and spaces pass
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xAC"},
      {"\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
      {std::string("a\rb\tc\x7F\x00" "d", 8), "a\\x0Db\\x09c\\x7F\\x00d"},
      {"line\nnext", "line\\x0Anext"},
      {"csi \xC2\x9B" "2J nel \xC2\x85 nbsp \xC2\xA0", "csi \\u009B2J nel \\u0085 nbsp \xC2\xA0"},
      {"lone \xFF\xFE end", "lone " + kReplacement + kReplacement + " end"},
      {"cut \xE6\x97", "cut " + kReplacement + kReplacement},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80, beyond \xF4\x90\x80\x80",
       "overlong " + kReplacement + kReplacement + ", surrogate " + kReplacement + kReplacement + kReplacement +
           ", beyond " + kReplacement + kReplacement + kReplacement + kReplacement},
      {"\x9B" "2J", kReplacement + "2J"},  // a bare C1 byte is no UTF-8
      // Characters that reorder or hide text without showing themselves.
      {"a\xE2\x80\xAE" "cba\xE2\x80\xAC b\xE2\x81\xA6" "c\xE2\x81\xA9", "a\\u202Ecba\\u202C b\\u2066c\\u2069"},
      {"zero\xE2\x80\x8Bwidth\xE2\x80\x8D \xE2\x80\x8Fmark \xD8\x9C \xEF\xBB\xBF" "bom \xE2\x81\xA0",
       "zero\\u200Bwidth\\u200D \\u200Fmark \\u061C \\uFEFFbom \\u2060"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9" "end", "line\\u2028para\\u2029end"},
      {"dash \xE2\x80\x94 quote \xE2\x80\x9C", "dash \xE2\x80\x94 quote \xE2\x80\x9C"},  // their neighbours pass
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
  // With the second argument true line feeds pass unchanged, but a carriage return is still
  // escaped.
  EXPECT_EQ(PrintableText("\nentry\r\n", true), "\nentry\\x0D\n");
}
