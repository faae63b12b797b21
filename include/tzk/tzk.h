// The tzk core: packages and lip files, with errors returned as values and nothing printed. This
// header declares nothing of its own; it includes each header of the core, one a concept:
//
//   <tzk/error.h>      ErrorCode, Subject, Error, Result, Describe
//   <tzk/progress.h>   Progress, ProgressCallback, WarningCallback
//   <tzk/name.h>       Name, NameFilter
//   <tzk/package.h>    Entry, Package: a package opened, its lookups and reads
//   <tzk/build.h>      Build
//   <tzk/extract.h>    Extract, FindMatching
//   <tzk/contents.h>   Contents, ContentSink
//   <tzk/edit.h>       Replace, ReplaceWith, Compact, Restore, Add, Remove, Rename
//   <tzk/recovered.h>  Recovered
//   <tzk/check.h>      Verify, Recover
//   <tzk/sum.h>        Sum, SumStream, SumRange: digests of resources
//   <tzk/overlay.h>    Overlay, Merge: several packages and folders as one
//   <tzk/lip.h>        the lip fields, in files, in memory and in packages
//
//   tzk::Result<tzk::Package> opened = tzk::Package::Open("game.tzk");
//   if (!opened) return report(opened.error());
//   const tzk::Package& package = opened.value();
//   if (const tzk::Entry* entry = package.Find("sounds/door.wav")) {
//     tzk::Result<std::string> bytes = package.Read(*entry);
//   }
//
// The package object and the lip object of the faces (<tzk/package/ostrane_tzk.h>,
// <tzk/lip/ostrane_lip.h>) print a line for each failure instead; they are not included here.
#pragma once

#include <tzk/build.h>
#include <tzk/check.h>
#include <tzk/contents.h>
#include <tzk/edit.h>
#include <tzk/error.h>
#include <tzk/extract.h>
#include <tzk/lip.h>
#include <tzk/name.h>
#include <tzk/overlay.h>
#include <tzk/package.h>
#include <tzk/progress.h>
#include <tzk/recovered.h>
#include <tzk/sum.h>
