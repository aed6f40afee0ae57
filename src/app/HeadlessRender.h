#pragma once

namespace quillfen {

struct RenderRequest;

// Renders the requested picture without a window and without a display: the
// command line's path, which never loads a widget. Returns the process's exit code,
// or does not return at all once the file is complete (see the definition).
int renderWithoutWindow(int argc, char* argv[], const RenderRequest& request);

} // namespace quillfen
