// Compiled with the engine's include folders by the test
// Rooms.EngineCannotIncludeTheWindowFaceHeader, which passes only when the
// last include is refused: the window's Qt face draws for the engine, never
// the other way round.
// clang-format off
#include "NVWindow.h"
#include "NVMainWindow.h"
// clang-format on
