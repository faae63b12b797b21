#include "lip/ostrane_lip.h"

OstraneLip::~OstraneLip() { Close(); }

bool OstraneLip::Open(const char* lipPath) {
  Close();
  path = lipPath;
  return true;
}

void OstraneLip::Close() { path.reset(); }

bool OstraneLip::IsOpen() const { return path.has_value(); }
