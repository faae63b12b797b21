// A resource's contents made while a package is written, where no file holds them: what
// ReplaceWith (<tzk/edit.h>) takes, and what the lip rewrites of a resource make
// (lip::WithText, <tzk/lip.h>).
#pragma once

#include <tzk/error.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tzk {

// Where Contents hand their bytes; false once the new package cannot take them.
using ContentSink = std::function<bool(const char* data, std::size_t size)>;

// Exactly `size` bytes, which `write` hands to the sink it is given, in order, in pieces of any
// size. Once the sink has said false, `write` stops and returns any Error: the rewrite fails
// with the sink's own. Any other Error it returns ends the rewrite with that Error.
struct Contents {
  std::int64_t size = 0;
  std::function<Result<void>(const ContentSink& sink)> write;
};

}  // namespace tzk
