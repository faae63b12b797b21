// OstraneTzk: one tzk package's directory in memory, and every operation on packages.
//
// A package is the bytes of its resources back to back, then one directory record per
// resource, then a 9-byte trailer (see the README's "The package format"). Operations report a
// failure that ends them with one line on standard output and a false result; on an object that
// holds nothing they return false (or null, or nothing) without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The 9 bytes that end every package.
struct TzkTrailer {
  std::int32_t resourceCount = 0;
  std::int32_t directoryOffset = 0;  // also the running write position while a package is written
  std::uint8_t status = 0;           // 1 marks a package that must not be used
};

// One resource of the directory.
struct TzkEntry {
  std::string name;  // path below the source directory, components joined by "/"
  std::int32_t offset = 0;
  std::int32_t size = 0;
  std::uint32_t flags = 0;  // bit 0: a replacement is pending
  std::int32_t replacementIndex = 0;
};

// How far a long operation has come: resources and bytes done so far, of the totals the
// operation expects.
struct TzkProgress {
  int resourcesDone = 0;
  int resourcesTotal = 0;
  std::int64_t bytesDone = 0;
  std::int64_t bytesTotal = 0;
};
using TzkProgressCallback = std::function<void(const TzkProgress&)>;

class OstraneTzk {
 public:
  OstraneTzk();
  ~OstraneTzk();
  OstraneTzk(const OstraneTzk&) = delete;
  OstraneTzk& operator=(const OstraneTzk&) = delete;

  // Frees everything the object holds; it is empty afterwards.
  void Close();
  // True when the object describes a package: one opened, or one just built.
  bool IsOpen() const;
  int GetResourceCount() const;

  // Packs every regular file below `sourceDir` into a new package at `packagePath`, replacing
  // any file there once the new package is whole. False, touching no file, when `sourceDir`
  // cannot be listed (missing, not a directory, not readable); false when the package cannot be
  // created or written. A resource file or subdirectory that cannot be packed is reported and
  // left out, and so is a link that leads out of `sourceDir` and belongs to another user than
  // the one running it or root (see tzk::BuildOptions::followLinks, which it leaves unset).
  bool BuildTzk(const char* packagePath, const char* sourceDir);

  // What the last BuildTzk left out of the package it wrote: the resource files, links and
  // directories, each warned about.
  int GetLeftOutCount() const;

  // Called by BuildTzk, ExtractMatching, ApplyReplacements and RestoreBackup after each resource
  // they have handled; an empty callback (the default) turns reporting off. It survives Close.
  void SetProgressCallback(TzkProgressCallback callback);

  // How many of the extractions the last ExtractMatching attempted failed.
  int GetExtractFailedCount() const;

  // The directory as it stands, in entry order.
  const std::vector<TzkEntry>& GetEntries() const;

  // Loads the directory of the package at `packagePath`; false, leaving the object empty, when
  // the file cannot be opened or read or is not a package that can be used.
  bool Open(const char* packagePath);
  // True when some entry is named exactly `name`.
  bool HasResource(const char* name) const;
  // The name of the first entry whose data covers file offset `offset`, or null. The string is
  // the entry's own and lives until the object is next emptied.
  const char* GetResourceNameAtOffset(int offset) const;

  // Copies entry `index` of an opened package below `destDir`: to `destName` when it is given,
  // else to the last component of the entry's name when `flat`, else to the entry's name with
  // its directories. False without a word for an index out of range; false with one line said
  // when the resource could not be written whole.
  bool ExtractResource(int index, const char* destDir, bool flat, const char* destName);
  // Extracts the first entry, or with `all` every entry, whose name holds `pattern` in any case
  // of the ASCII letters, saying "Extracting: " and the name for each. True whenever the object
  // is open, whatever was extracted.
  bool ExtractMatching(const char* pattern, const char* destDir, bool flat, const char* destName,
                       bool all);
  // Whether extraction follows links it meets below `destDir` (a directory on the way, or a
  // link standing where a file is to be written), as a path would. By default it does not: a
  // resource whose directory on the way is a link is refused, and a link where its file goes
  // is replaced by the file, so that nothing is written outside `destDir` or through a link.
  // `destDir` itself may be a link either way. It survives Close.
  void SetExtractFollowsLinks(bool follow);

  // Records that every entry named `existingName` is to take the contents of `replacementFile`
  // at the next ApplyReplacements; warns, recording nothing, when no entry has that name.
  void ReplaceResource(const char* existingName, const char* replacementFile);
  // Writes the package anew with every recorded replacement: in place when `targetPath` is
  // null, else to `targetPath`, leaving the package as it is. With `backupPath`, also writes a
  // backup package of the contents replaced. A failure changes no file and not the object.
  bool ApplyReplacements(const char* targetPath, const char* backupPath);
  // Writes the package anew in place, each resource named in the backup taking the backup's
  // contents again. A failure changes no file and not the object.
  bool RestoreBackup(const char* backupPath);

 private:
  static constexpr std::uint32_t kReplacementPending = 1;  // bit 0 of TzkEntry::flags

  // The file the directory was read from, and the index of the names; kept out of this header.
  struct Known;

  void Reset();

  std::optional<std::string> path;
  TzkTrailer trailer;
  std::optional<std::vector<TzkEntry>> entries;
  std::unique_ptr<Known> known;
  std::vector<std::string> replacementPaths;
  int replacementCount = 0;
  int leftOutCount = 0;
  int extractFailedCount = 0;
  bool extractFollowsLinks = false;
  TzkProgressCallback progress;
};
