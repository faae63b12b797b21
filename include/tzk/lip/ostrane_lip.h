// OstraneLip: reads and rewrites the text fields of a lip-sync text file (".lip"), printing the
// line of each Error and warning of the core's lip operations (<tzk/lip.h>).
//
// A lip file is handled as raw bytes, line by line. A line ends at "\r\n", "\n" or "\r", in any
// mix; three kinds of line matter:
//
//   a line holding "PLAINTEXT"       opens a plain-text block: that line, a line that holds "{",
//                                    then the line of plain text
//   a line holding "PHRASE unicode"  "PHRASE unicode ", a decimal byte count n, one space, n bytes
//                                    of UTF-16LE text (which may hold 0x0A and 0x0D bytes: they
//                                    end no line), then the tail up to the line end
//   a line holding "speaker_name "   "speaker_name ", the speaker's name, the line end
//
// A rewrite writes anew only what it sets: the plain-text line of each block and the first
// speaker line, each ending in "\r\n" whatever the line it replaces ended in (the last line of
// the file too), and a phrase's count and text. Every other byte, the other lines' line ends
// among them, passes through byte for byte. A rewrite moves the file aside as "liptmp.lip" in
// the working directory, writes the new file under the file's own path from that copy, and
// deletes the copy once the new file is on stable storage; any failure puts the old file back.
// A copy, or its note, that cannot be deleted then fails nothing: the new file stays, with a
// warning, and "tzk recover" removes what is left. Failures print one "LIP: " line and return
// false; conditions that let an operation go on print one "Lip warning: " line each. On an
// object that holds no path every operation but Open and Close returns false without a word.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

class OstraneLip {
 public:
  // The size of the buffer the readers fill, terminator included.
  static constexpr std::size_t kValueBufferSize = 10240;

  OstraneLip();
  ~OstraneLip();
  OstraneLip(const OstraneLip&) = delete;
  OstraneLip& operator=(const OstraneLip&) = delete;

  // Remembers the path of the lip file; the file itself is not touched. True but for a null
  // path, which leaves the object holding none. A null `out` below is refused as no path is.
  bool Open(const char* lipPath);
  void Close();
  bool IsOpen() const;

  // The plain text of the file's last plain-text block, up to its line end and without trailing
  // spaces, into `out` (kValueBufferSize bytes); empty when the file has no block. The value is
  // copied as raw bytes and terminated. False when the file cannot be read, when a "PLAINTEXT" line
  // is not followed by a "{" line, or when the value does not fit: `out` then holds what was found
  // before (it is left as it was when the file could not be opened). Both readers first warn
  // when "liptmp.lip" is in the working directory, left by a rewrite cut short, and read on.
  bool GetPlainText(char* out);
  // Writes `text` and "\r\n" as the text line of every plain-text block (its bytes as given)
  // and in UTF-16LE as the phrase of every "PHRASE unicode" line: converted from the system
  // code page on Windows and from UTF-8 elsewhere, or, when it is not valid there, with each byte
  // widened on its own. Warns, and still succeeds, when the file has no block or no phrase, and
  // for each phrase line it cannot parse (copied unchanged). Refuses, changing nothing, a text
  // that GetPlainText could not give back: longer than kValueBufferSize - 1 bytes once its
  // trailing spaces are left out.
  bool SetText(const char* text);
  // The value of the first "speaker_name " line into `out` (kValueBufferSize bytes); empty when
  // there is none. Trailing spaces are kept. False as for GetPlainText.
  bool GetSpeakerName(char* out);
  // Replaces the first "speaker_name " line, line end and all, with "speaker_name ", `name` and
  // "\r\n". A file without one is left as it was. A name longer than kValueBufferSize - 1
  // bytes, which GetSpeakerName could not give back, is refused and nothing is changed.
  bool SetSpeakerName(const char* name);

 private:
  void Reset();

  std::optional<std::string> path;
};
