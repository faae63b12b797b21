// Whether a person is watching: progress is drawn only on a terminal, never into a file or pipe.
#pragma once

namespace tzk::platform {

bool StandardErrorIsTerminal();

}  // namespace tzk::platform
