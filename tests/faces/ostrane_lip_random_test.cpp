// Generated lip files through all four operations: zero bytes, long lines, line ends of every
// kind in any mix (CR alone, LF, CRLF, and empty lines between), phrases whose text holds CRs and
// LFs, several blocks, phrases and speaker lines, and files that end anywhere. Each file is built
// from pieces whose outcome under every operation is known, so the whole result is checked
// byte for byte: every line an operation does not rewrite must come out as it went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

const std::string kBadPhrase =
    "Lip warning: Unreadable PHRASE unicode line left unchanged in: a.lip";

// A generated file and what each operation must make of it.
struct Model {
  std::string file;
  std::string afterSetText;     // with kText
  std::string afterSetSpeaker;  // with kName
  bool plainTextOk = true;
  std::string plainText;
  bool plainTextDone = false;  // a later block no longer counts
  bool speakerFound = false;
  std::string speakerName;
  bool plainTextFound = false;
  bool unicodeFound = false;
  int badPhrases = 0;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool OneIn(int n) { return Below(n) == 0; }

  // Bytes that hold no line end and can never spell a key: no 'P' (PLAINTEXT, PHRASE) and no
  // 's' (speaker_name). Zero bytes, spaces, braces and high bytes are frequent.
  std::string Bytes(std::size_t length) {
    static const std::string kFrequent = std::string("\0 {}\x80\xff", 6) + "aehinortuxAEHLR0129";
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) {
      char c = OneIn(2)
                   ? kFrequent[static_cast<std::size_t>(Below(static_cast<int>(kFrequent.size())))]
                   : static_cast<char>(Below(256));
      if (c == '\n' || c == '\r' || c == 'P' || c == 's') c = '.';
      bytes.push_back(c);
    }
    return bytes;
  }
  // Mostly short, now and then longer than any buffer of the readers.
  std::size_t Length() {
    return OneIn(15) ? static_cast<std::size_t>(10000 + Below(60000))
                     : static_cast<std::size_t>(Below(60));
  }
  // One line end.
  std::string LineEnd() {
    static const char* kEnds[] = {"\r\n", "\n", "\r"};
    return kEnds[Below(3)];
  }
  // The end of an ordinary line: one line end, or several, with empty lines between.
  std::string LineEnds() {
    static const char* kEnds[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r", "\r\n\r\n", "\r\r"};
    return kEnds[Below(7)];
  }

 private:
  std::mt19937 random_;
};

std::string StripTrailing(std::string s, const char* bytes) {
  const std::size_t keep = s.find_last_not_of(bytes);
  s.erase(keep == std::string::npos ? 0 : keep + 1);
  return s;
}

const std::string kText = "the new text";
const std::string kName = "New Name";

void AddSame(Model& m, const std::string& bytes) {
  m.file += bytes;
  m.afterSetText += bytes;
  m.afterSetSpeaker += bytes;
}

// An empty line ended by an LF right after a CR would join that CR into one line end, and the
// CR's line, when a rewrite replaces it, would take the LF with it.
void AddOrdinaryLine(Generator& g, Model& m) {
  std::string bytes = g.Bytes(g.Length());
  const std::string ends = g.LineEnds();
  if (bytes.empty() && ends[0] == '\n' && !m.file.empty() && m.file.back() == '\r') bytes = ".";
  AddSame(m, bytes + ends);
}

void AddBlock(Generator& g, Model& m) {
  const std::string key =
      g.Bytes(g.OneIn(3) ? 3 : 0) + "PLAINTEXT" + g.Bytes(g.OneIn(3) ? 3 : 0) + g.LineEnd();
  const bool brace = !g.OneIn(12);
  std::string second = g.Bytes(2) + (brace ? "{" : "") + g.Bytes(2) + g.LineEnd();
  if (!brace) std::replace(second.begin(), second.end(), '{', '.');
  const std::string text = g.Bytes(g.OneIn(20) ? 10300 : static_cast<std::size_t>(g.Below(80)));
  std::string end = g.LineEnd();
  // An empty text line ended by an LF alone would join the CR before it into one line end.
  if (text.empty() && second.back() == '\r' && end == "\n") end = "\r";
  const std::string textLine = text + end;
  m.file += key + second + textLine;
  // The text line a rewrite writes ends in CRLF.
  m.afterSetText += key + second + kText + "\r\n";
  m.afterSetSpeaker += key + second + textLine;
  m.plainTextFound = true;
  if (m.plainTextDone) return;
  const std::string value = StripTrailing(textLine, " \r\n");
  if (!brace || value.size() >= OstraneLip::kValueBufferSize) {
    m.plainTextOk = false;
    m.plainTextDone = true;
  } else {
    m.plainText = value;
  }
}

void AddPhrase(Generator& g, Model& m) {
  const std::string prefix = g.OneIn(4) ? g.Bytes(3) : "";
  if (g.OneIn(6)) {
    static const char* kBroken[] = {"x", "-4 ab", "+2 ab", "4", "12ab", "1000000000000000 ab", ""};
    AddSame(m, prefix + "PHRASE unicode " + kBroken[g.Below(7)] + "\r\n");
    ++m.badPhrases;
    return;
  }
  // The old text may hold CR, LF and zero bytes: it is read by its count.
  std::string old = g.Bytes(static_cast<std::size_t>(2 * g.Below(40)));
  for (char& c : old) {
    if (g.OneIn(8)) c = g.OneIn(2) ? '\n' : '\r';
  }
  const std::string tail = g.Bytes(g.OneIn(10) ? 3000 : static_cast<std::size_t>(g.Below(4)));
  const std::string end = g.LineEnd();
  m.file += prefix + "PHRASE unicode " + std::to_string(old.size()) + " " + old + tail + end;
  m.afterSetText += prefix + "PHRASE unicode " + std::to_string(2 * kText.size()) + " " +
                    Wide(kText) + tail + end;
  m.afterSetSpeaker +=
      prefix + "PHRASE unicode " + std::to_string(old.size()) + " " + old + tail + end;
  m.unicodeFound = true;
}

void AddSpeaker(Generator& g, Model& m, bool last) {
  const std::string value = (g.OneIn(4) ? g.Bytes(3) : "") + "speaker_name " +
                            g.Bytes(static_cast<std::size_t>(g.Below(20)));
  const std::string end = last && g.OneIn(2) ? "" : g.LineEnd();
  m.file += value + end;
  m.afterSetText += value + end;
  if (m.speakerFound) {
    m.afterSetSpeaker += value + end;
    return;
  }
  m.speakerFound = true;
  m.afterSetSpeaker += "speaker_name " + kName + "\r\n";
  m.speakerName = value.size() == 13 ? "" : value.substr(value.find(' ') + 1);
}

// The file ends in the middle of something: a line without its end, or a block cut short.
void AddEnding(Generator& g, Model& m) {
  switch (g.Below(4)) {
    case 0:
      AddSame(m, g.Bytes(g.Length()));
      break;
    case 1:
      AddSame(m, "PLAINTEXT" + g.LineEnd());
      break;
    case 2:
      AddSame(m, "PLAINTEXT" + g.LineEnd() + "{" + g.Bytes(3) + (g.OneIn(2) ? "\n" : ""));
      break;
    default:
      AddSpeaker(g, m, /*last=*/true);
      break;
  }
}

Model Generate(Generator& g) {
  Model m;
  const int pieces = g.Below(25);
  for (int i = 0; i < pieces; ++i) {
    switch (g.Below(6)) {
      case 0:
        AddBlock(g, m);
        break;
      case 1:
        AddPhrase(g, m);
        break;
      case 2:
        AddSpeaker(g, m, /*last=*/false);
        break;
      default:
        AddOrdinaryLine(g, m);
        break;
    }
  }
  if (g.OneIn(2)) AddEnding(g, m);
  return m;
}

// Whether `file` has a CR alone, an LF alone and a CRLF.
bool HasEveryLineEnd(const std::string& file) {
  bool cr = false, lf = false, crlf = false;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const bool lfNext = i + 1 < file.size() && file[i + 1] == '\n';
    if (file[i] == '\r') (lfNext ? crlf : cr) = true;
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) lf = true;
  }
  return cr && lf && crlf;
}

std::vector<std::string> SetTextMessages(const Model& m) {
  std::vector<std::string> lines(static_cast<std::size_t>(m.badPhrases), kBadPhrase);
  if (!m.plainTextFound) lines.push_back("Lip warning: No plain text block found in: a.lip");
  if (!m.unicodeFound) lines.push_back("Lip warning: No unicode text block found in: a.lip");
  return lines;
}

TEST(LipRandomTest, GeneratedFilesComeOutByteForByte) {
  ScratchDir scratch;
  // How many files showed each thing, so that a generator that stops making it is noticed.
  int readFailures = 0, badPhrases = 0, noBlock = 0, noSpeaker = 0, longLines = 0, zeroBytes = 0,
      everyLineEnd = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator g(seed);
    const Model m = Generate(g);
    readFailures += !m.plainTextOk;
    badPhrases += m.badPhrases > 0;
    noBlock += !m.plainTextFound;
    noSpeaker += !m.speakerFound;
    longLines += m.file.size() > 20000;
    zeroBytes += m.file.find('\0') != std::string::npos;
    everyLineEnd += HasEveryLineEnd(m.file);

    WriteFile("a.lip", m.file);
    const LipResult plain = ReadLip("a.lip", Reader::kPlainText, m.plainText.size());
    EXPECT_EQ(plain.ok, m.plainTextOk);
    if (m.plainTextOk) {
      EXPECT_EQ(plain.value, m.plainText);
      EXPECT_EQ(plain.messages, std::vector<std::string>{});
    } else {
      EXPECT_EQ(plain.messages.size(), 1u);
    }
    const LipResult speaker = ReadLip("a.lip", Reader::kSpeakerName, m.speakerName.size());
    EXPECT_TRUE(speaker.ok);
    EXPECT_EQ(speaker.value, m.speakerName);
    EXPECT_EQ(ReadFile("a.lip"), m.file);

    const LipResult text = WriteLip("a.lip", Writer::kText, kText);
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.messages, SetTextMessages(m));
    EXPECT_TRUE(ReadFile("a.lip") == m.afterSetText) << "SetText changed bytes it must keep";

    WriteFile("a.lip", m.file);
    const LipResult name = WriteLip("a.lip", Writer::kSpeakerName, kName);
    EXPECT_TRUE(name.ok);
    EXPECT_EQ(name.messages, std::vector<std::string>{});
    EXPECT_TRUE(ReadFile("a.lip") == m.afterSetSpeaker)
        << "SetSpeakerName changed bytes it must keep";
    EXPECT_FALSE(fs::exists("liptmp.lip"));
    if (HasFailure()) break;
  }
  for (int seen :
       {readFailures, badPhrases, noBlock, noSpeaker, longLines, zeroBytes, everyLineEnd}) {
    EXPECT_GE(seen, 10);
  }
}

}  // namespace
}  // namespace tzk::test
