#pragma once

class QIcon;

namespace quillfen {

// The round face of the program, in every size it is built in with.
QIcon applicationIcon();

} // namespace quillfen
