// Whether a person is watching: progress is drawn only on a terminal, never into a file or pipe.
#pragma once

namespace tzk::platform {

bool StandardErrorIsTerminal();
// Whether standard output is a terminal, where the bytes of a package must not go.
bool StandardOutputIsTerminal();

}  // namespace tzk::platform
