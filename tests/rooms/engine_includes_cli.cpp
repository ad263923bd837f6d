// Compiled with the engine's include folders by the test
// Rooms.EngineCannotIncludeACommandLineFaceHeader, which passes only when the
// last include is refused: the engine uses the host layer and the kit, never
// a face.
// clang-format off
#include "NVPackage.h"
#include "host/MacRoot.h"
#include "QXText.h"
#include "NVListing.h"
// clang-format on
