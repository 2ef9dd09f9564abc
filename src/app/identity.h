// Who the game is to the machine it runs on: the folder its saved data lives in and its window's
// title. The engine takes both from here rather than knowing the game.
#pragma once

namespace ar::app {

inline constexpr const char* kDataFolderName = "aisle-rush";
inline constexpr const char* kWindowTitle = "Aisle Rush";

}  // namespace ar::app
