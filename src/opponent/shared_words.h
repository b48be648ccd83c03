// The computer opponent's word index, built once per process from the configured WordNet
// directory (or the built-in list when it holds no words) and shared by every computer
// player: building it takes a moment and some megabytes, playing from it takes neither.
#pragma once

#include <string>

#include "opponent/anagram_index.h"

namespace card::kuzo::quelmar::opponent {

// The index for `wordnetDir`; the first call builds it, later calls return the same one
// whatever they pass.
const AnagramIndex& sharedWordIndex(const std::string& wordnetDir);

}  // namespace card::kuzo::quelmar::opponent
