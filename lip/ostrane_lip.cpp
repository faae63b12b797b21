// The lip object's life: it holds nothing but the path of its file.
#include "lip/ostrane_lip.h"

OstraneLip::OstraneLip() { Reset(); }

OstraneLip::~OstraneLip() { Close(); }

void OstraneLip::Reset() { path.reset(); }

bool OstraneLip::Open(const char* lipPath) {
  Close();
  if (lipPath == nullptr) return false;  // nothing to describe: the object stays closed
  path = lipPath;
  return true;
}

void OstraneLip::Close() {
  // The path frees itself; what is left is to forget it.
  Reset();
}

bool OstraneLip::IsOpen() const { return path.has_value(); }
