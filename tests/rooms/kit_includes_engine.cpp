// Compiled with the kit's include folders by the test
// Rooms.KitCannotIncludeAnEngineHeader, which passes only when the last
// include is refused: the kit knows nothing of the program built on it.
// clang-format off
#include "QXText.h"
#include "NVPackage.h"
// clang-format on
