/*
 * Looks words up in the web dictionary and keeps the confirmed ones for the round. onShow fills
 * the letter values and, if none was set, the address that requests are built on, so it belongs
 * before the first lookup. An answer then goes through storeAnswer into the two caches, which
 * CheckWord reads until clearRound empties them.
 */
#include "scoring/words.h"

#include "account/backend_call.h"
#include "platform/client_config.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace card::kuzo::quelmar {

std::string dictionaryUrlFor(const engine::ClientConfig& config) {
    // Trailing slashes are dropped because the path begins with one: a host ending in "/" would
    // otherwise give "//dictionary/web".
    std::string host = config.dictionaryUrl;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + kDictionaryPath;
}

void words::onShow() {
    if (wordPt.empty()) setWordPt();
    if (dictionaryUrl.empty())
        dictionaryUrl = dictionaryUrlFor(engine().require<engine::ClientConfig>());
}

void words::setWordPt() {
    quelmar::setWordPt(wordPt);
}

bool words::CheckWord(const std::string& word) const {
    return fetchedWords.count(word) > 0;
}

engine::Completion<engine::WebResponse> words::requestWord(const std::string& word) {
    std::string url = dictionaryRequestUrl(dictionaryUrl, word);
    engine::logInfo(url);
    return account::sendBackendCall(engine().service<engine::WebClient>(),
                                    engine().require<engine::ClientConfig>().apiKey, url);
}

bool words::storeAnswer(const std::string& word, const engine::WebResponse& answer) {
    if (!answer.ok) return false;
    if (auto confirmed = readDictionaryAnswer(answer.text))
        storeConfirmedWord(fetchedWords, fetchedWordType, word, *confirmed);
    // Asks the cache, not whether this answer was stored, so a second confirming answer for a
    // cached word still returns true.
    return CheckWord(word);
}

void words::fetchWord(std::string word, std::function<void(const std::string&)> callback) {
    startTask(fetchWordTask(std::move(word), std::move(callback)));
}

engine::Task words::fetchWordTask(std::string word,
                                  std::function<void(const std::string&)> callback) {
    engine::WebResponse answer = co_await requestWord(word);
    // The failure line is already in the log.
    if (answer.ok && callback) callback(answer.text);
}

void words::lookUpWord(std::string word, std::function<void(bool)> counted) {
    startTask(lookUpTask(std::move(word), std::move(counted)));
}

engine::Task words::lookUpTask(std::string word, std::function<void(bool)> counted) {
    engine::WebResponse answer = co_await requestWord(word);
    // Stored before the call, so that counted already finds the word's meaning and type in the
    // caches.
    bool confirmed = storeAnswer(word, answer);
    if (counted) counted(confirmed);
}

void words::clearRound() {
    fetchedWords.clear();
    fetchedWordType.clear();
}

}  // namespace card::kuzo::quelmar
