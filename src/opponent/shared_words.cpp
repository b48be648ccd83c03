/*
 * Guards one static index with a once flag, so a single caller reads and indexes the words while
 * the rest share the result.
 */
#include "opponent/shared_words.h"

#include <mutex>

#include "opponent/word_list.h"
#include "platform/log.h"

namespace card::kuzo::quelmar::opponent {

const AnagramIndex& sharedWordIndex(const std::string& wordnetDir) {
    static std::once_flag built;
    static const AnagramIndex* index = nullptr;
    // Callers that arrive during the build wait for it; if it throws, the flag stays unset and the
    // next call tries again.
    std::call_once(built, [&] {
        std::vector<std::string> words = wordNetWords(wordnetDir);
        if (words.empty()) {
            engine::logWarn("computer opponent: no words in '" + wordnetDir +
                            "'; it plays from its short built-in list");
            words = builtInWords();
        }
        index = new AnagramIndex(words);  // lives as long as the process
        engine::logInfo("computer opponent: " + std::to_string(index->wordCount()) + " words");
    });
    return *index;
}

}  // namespace card::kuzo::quelmar::opponent
