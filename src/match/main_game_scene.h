// The layout of the "mainGame" scene: the card table with its containers, controls, timer
// rings, the letter chooser, and the object carrying the match networking controller.
#pragma once

#include "platform/scene.h"

namespace card::kuzo::quelmar {

class mainGame;
class Launcher;

void buildMainGame(engine::Scene& scene);

// The table and the match controller of an open "mainGame" scene (nullptr otherwise).
mainGame* findTable(engine::Scene& scene);
Launcher* findLauncher(engine::Scene& scene);

}  // namespace card::kuzo::quelmar
