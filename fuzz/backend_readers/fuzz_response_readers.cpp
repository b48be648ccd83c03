// Every backend and dictionary answer reader on arbitrary bytes: none may crash, read
// past an end, or return a row that its own rule could not have produced.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/backend_api.h"
#include "scoring/word_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)account::readProfileScore(text);
    auto collectables = account::readCollectables(text);
    if (!collectables.statusOk && !collectables.values.empty()) __builtin_trap();
    if (collectables.values.size() > 8) __builtin_trap();
    auto rank = account::readRankList(text);
    if (rank.playerScore && !rank.playerRank) __builtin_trap();
    if (rank.rows && !rank.playerScore) __builtin_trap();
    (void)account::unescapeJsonText(text);
    (void)card::kuzo::quelmar::readDictionaryAnswer(text);
    return 0;
}
