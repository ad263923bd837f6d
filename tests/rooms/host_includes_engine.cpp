// Compiled with the host layer's include folders by the test
// Rooms.HostCannotIncludeAnEngineHeader, which passes only when the second
// include is refused: the host layer may use the kit, never the engine.
#include "host/MacRoot.h"
#include "QXText.h"
#include "NVPackage.h"
