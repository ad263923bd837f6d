// Compiled with the host layer's include folders by the test
// Rooms.HostCannotIncludeAnEngineHeader, which passes only when the last
// include is refused: the host layer may use its own headers and the kit's,
// never the engine's.
// clang-format off
#include "host/MacRoot.h"
#include "QXText.h"
#include "NVPackage.h"
// clang-format on
