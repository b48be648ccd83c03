// words: the dictionary component of the score screen. It owns the letter values, the
// per-round caches of confirmed words (meaning and type) and the dictionary address, and
// makes the lookups. Several lookups may be in flight at once; their answers are handled
// on the main thread in the order they arrive.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/controller.h"
#include "platform/task.h"
#include "platform/web_client.h"
#include "scoring/word_rules.h"

namespace engine {
struct ClientConfig;
}

namespace card::kuzo::quelmar {

// The dictionary address of a configuration: its dictionary host + the find-word path.
std::string dictionaryUrlFor(const engine::ClientConfig& config);

class words : public engine::Controller {
  public:
    LetterValues wordPt;                                 // card code -> points
    std::map<std::string, std::string> fetchedWords;     // word -> meaning
    std::map<std::string, std::string> fetchedWordType;  // word + "Type" -> word type
    // Dictionary service address (without the query). Screen data may set it; when empty
    // as the component is shown it takes the configured one.
    std::string dictionaryUrl;

    // Fills wordPt once, and takes the configured address.
    void onShow() override;

    // Adds the 27 letter values to wordPt.
    void setWordPt();

    // True exactly when this round's lookups confirmed `word` (and it is not offensive).
    bool CheckWord(const std::string& word) const;

    // A task that sends the dictionary request for `word` and, when an answer arrives
    // without a failure, calls `callback` with the whole answer text; a failure is only
    // logged. The callback does not run when this component is hidden first.
    void fetchWord(std::string word, std::function<void(const std::string&)> callback);

    // The dictionary request for `word`; a task can co_await the answer.
    engine::Completion<engine::WebResponse> requestWord(const std::string& word);

    // Reads an answer by the dictionary's rules and, when it confirms the word, stores it
    // in both caches (a word already there stays as it is). Returns whether the word is
    // confirmed in this round now. A failed call stores nothing.
    bool storeAnswer(const std::string& word, const engine::WebResponse& answer);

    // A lookup that fills the caches: sends the request, stores a confirmed word, then
    // calls `counted` (when given) with whether the word is confirmed. `counted` runs for
    // every answer, failures included, unless this component is hidden first.
    void lookUpWord(std::string word, std::function<void(bool confirmed)> counted = {});

    // Empties both caches (a new round's evaluation begins).
    void clearRound();

  private:
    engine::Task fetchWordTask(std::string word, std::function<void(const std::string&)> callback);
    engine::Task lookUpTask(std::string word, std::function<void(bool)> counted);
};

}  // namespace card::kuzo::quelmar
