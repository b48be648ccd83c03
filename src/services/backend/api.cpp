/*
 * Answers the game's HTTP requests about players, ranks, words and invitation links, and opens
 * short links for browsers. Api::handle wraps Api::route, which serves short links and the health
 * check before it asks for the api key, then picks a handler by path. Handlers check the request's
 * values before they touch the store, dictionary or links. Changing a player also takes proof of
 * identity: an ID token to register, and afterwards the session token handed out in the answer's
 * headers. Member order in the hand-built JSON matters, since the game cuts values out by text
 * markers.
 */
#include "services/backend/api.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "common/utf8.h"
#include "services/backend/query.h"
#include "services/backend/record_rules.h"

namespace backend {
namespace {

// Both limits count bytes, not characters: 128 bytes hold 128 ASCII letters but only 64 two-byte
// ones.
constexpr size_t kMaxIdBytes = 128;
constexpr size_t kMaxNameBytes = 256;

std::string jsonQuoted(std::string_view text) {
    return "\"" + common::escapeJsonString(text) + "\"";
}

// Builds the envelope around an answer. The message is quoted here, but dataMember goes in as it
// is, so it must already be valid JSON; when empty, "data" is left out. "statusCode" comes first
// and is followed by a comma, which is where the dictionary reader stops:
// {"statusCode":200,"message":"ok"} reads as "200".
ApiResponse answer(int status, std::string_view message, std::string_view dataMember = {}) {
    std::string body =
        "{\"statusCode\":" + std::to_string(status) + ",\"message\":" + jsonQuoted(message);
    if (!dataMember.empty()) body += ",\"data\":" + std::string(dataMember);
    body += "}";
    ApiResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// An error carried in the body while the HTTP exchange itself succeeds, for answers the
// game must still read (an unknown word, collectables not yet uploaded).
ApiResponse answerInBody(int statusCode, std::string_view message, std::string_view data) {
    ApiResponse response = answer(statusCode, message, data);
    // Only the HTTP status changes; the body, already built, keeps statusCode, for example 404.
    response.status = 200;
    return response;
}

// Valid UTF-8 without control characters (C0, DEL, C1), at most maxBytes long.
bool isCleanText(std::string_view text, size_t maxBytes) {
    return text.size() <= maxBytes && common::isCleanText(text);
}

bool isPlayerId(std::string_view id) {
    return !id.empty() && isCleanText(id, kMaxIdBytes);
}

// Accepts JSON strings only: with {"n":"5"} the key n gives "5", while {"n":5} gives nullopt, the
// same as a missing key.
std::optional<std::string> jsonText(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<nlohmann::json> dataObject(const Target& target) {
    auto data = target.value("data");
    if (!data) return std::nullopt;
    // The false turns parse exceptions off, so broken JSON comes back as a discarded value and the
    // caller can answer 400; a throw would end as a 500 in Api::handle.
    auto parsed = nlohmann::json::parse(*data, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

ApiResponse playerInfo(PlayerStore& store, const Target& target) {
    auto id = target.value("id");
    if (!id || !isPlayerId(*id)) return answer(400, "invalid id");
    auto player = store.findPlayer(*id);
    if (!player) return answer(404, "player not found");
    // "score" first and followed by another member: the game cuts its value at "\",\"".
    std::string member = "{\"score\":" + jsonQuoted(common::formatNumber(player->score)) +
                         ",\"fb_id\":" + jsonQuoted(player->id) +
                         ",\"f_name\":" + jsonQuoted(player->name) + "}";
    return answer(200, "ok", member);
}

ApiResponse playerCollectables(PlayerStore& store, const Target& target) {
    auto id = target.value("id");
    if (!id || !isPlayerId(*id)) return answer(400, "invalid id");
    auto values = store.collectables(*id);
    // Delivered with HTTP 200: the game keeps its own counters on any other status code.
    if (!values) return answerInBody(404, "no collectables for this player", "[]");
    std::string list = "[";
    // Names and values are paired by index alone. updateCollectables fills the array in the same
    // kCollectableNames order, so the two loops have to stay in step.
    for (size_t i = 0; i < kCollectableNames.size(); ++i) {
        if (i > 0) list += ",";
        list += "{\"collectable_name\":" + jsonQuoted(kCollectableNames[i]) +
                ",\"collectable_value\":" + jsonQuoted((*values)[i]) + "}";
    }
    list += "]";
    return answer(200, "ok", list);
}

std::vector<std::pair<std::string, std::string>> grantHeaders(const IssuedGrant& grant) {
    std::vector<std::pair<std::string, std::string>> headers{
        {kSessionTokenHeader, grant.session.token},
        {kSessionExpiresHeader, std::to_string(grant.session.expiresAt)}};
    // A grant may come without a renewal token; its two headers are then left out rather than sent
    // empty.
    if (!grant.renewal.token.empty()) {
        headers.emplace_back(kRenewalTokenHeader, grant.renewal.token);
        headers.emplace_back(kRenewalExpiresHeader, std::to_string(grant.renewal.expiresAt));
    }
    return headers;
}

ApiResponse notYours() {
    return answer(401, "invalid session for this player");
}

// Checks the whole record before saving, so one missing or invalid collectable refuses the request
// and leaves the stored values untouched. Format errors are answered with 400 before the session
// is compared, and an unknown player is noticed only by the save itself.
ApiResponse updateCollectables(PlayerStore& store, const Target& target,
                               const std::optional<std::string>& sessionPlayer) {
    auto data = dataObject(target);
    if (!data) return answer(400, "data must be a JSON object");
    auto id = jsonText(*data, "fb_id");
    if (!id || !isPlayerId(*id)) return answer(400, "invalid fb_id");
    auto record = data->find("collectables");
    if (record == data->end() || !record->is_object()) return answer(400, "missing collectables");
    Collectables values;
    for (size_t i = 0; i < kCollectableNames.size(); ++i) {
        auto value = jsonText(*record, kCollectableNames[i]);
        bool isAchievement = std::string_view(kCollectableNames[i]) == "achievement";
        // The missing value is tested first, which keeps the dereferences here and below valid.
        // "achievement" holds a list and has its own rule; the other names must hold a count.
        bool fits = value && (isAchievement ? isAchievementList(*value) : isCount(*value));
        if (!fits) return answer(400, std::string("invalid ") + kCollectableNames[i]);
        values[i] = std::move(*value);
    }
    // An empty optional equals no string, so a request without a valid session is refused here
    // just like one for another player.
    if (sessionPlayer != *id) return notYours();
    if (!store.saveCollectables(*id, values)) return answer(404, "player not found");
    return answer(200, "collectables saved");
}

// One entry of the rank list. "row" and "rank" carry the same number; "row" is there for its
// position, not for its value.
std::string rankRow(const RankedPlayer& row) {
    // A leading member ("row") before "score", and "name" last: the game's row reading
    // depends on both.
    return "{\"row\":" + std::to_string(row.rank) +
           ",\"score\":" + jsonQuoted(common::formatNumber(row.player.score)) +
           ",\"fb_id\":" + jsonQuoted(row.player.id) + ",\"rank\":" + std::to_string(row.rank) +
           ",\"name\":" + jsonQuoted(row.player.name) + "}";
}

// Serves two requests through one address: a non-zero score records a result and then ranks the
// player, while zero or no score only reads the ranking. Only the recording form needs the
// player's session.
ApiResponse playerRank(PlayerStore& store, const Target& target, unsigned rankListSize,
                       const std::optional<std::string>& sessionPlayer) {
    auto id = target.value("id");
    if (!id || !isPlayerId(*id)) return answer(400, "invalid id");
    std::optional<RankView> view;
    auto scoreText = target.value("score");
    // Two different absences meet here: no score parameter becomes 0, a plain ranking request,
    // whereas a text that reportedPoints turns down leaves score empty and gives 400.
    auto score = scoreText ? reportedPoints(*scoreText) : std::optional<long long>(0);
    if (!score) return answer(400, "invalid score");
    // "0" is the rank-list request: no result to record, and no write to commit.
    if (*score != 0) {
        if (sessionPlayer != *id) return notYours();
        view = store.reportAndRank(*id, static_cast<double>(*score), rankListSize);
    } else {
        view = store.rank(*id, rankListSize);
    }
    // Both store calls leave the view empty for an unknown player, so one check serves both
    // branches, and view->self may be read below.
    if (!view) return answer(404, "player not found");
    std::string rows;
    for (const RankedPlayer& row : view->top) {
        // The comma goes before each row except the first; with no rows the list is written as [].
        if (!rows.empty()) rows += ",";
        rows += rankRow(row);
    }
    // "data" is the last member of the answer and "rankList" the last of "data".
    std::string member = "{\"rank\":" + std::to_string(view->self.rank) +
                         ",\"score\":" + common::formatNumber(view->self.player.score) +
                         ",\"rankList\":[" + rows + "]}";
    return answer(200, "ok", member);
}

// A missing dictionary is a real HTTP 503, while an unknown word is HTTP 200 with 404 in the body.
// The game's reader counts a word only on statusCode 200 with the offensive flag "0", so an
// offensive word is found here and still not confirmed there.
ApiResponse findWord(const Dictionary* dictionary, const Target& target) {
    if (!dictionary) return answer(503, "dictionary not loaded");
    auto word = target.value("word");
    if (!word) return answer(400, "missing word");
    auto entry = dictionary->find(*word);
    // The word comes from the request, so it is escaped before it goes into either answer.
    std::string echoed = jsonQuoted(*word);
    // Not a word is an ordinary answer (HTTP 200): the round counts every answer.
    if (!entry) return answerInBody(404, "word not found", "{\"word\":" + echoed + "}");
    // Each text member is followed by another text member: the game cuts at "\",\"".
    std::string member = "{\"word\":" + echoed +
                         ",\"word_offenssive\":" + jsonQuoted(entry->offensive ? "1" : "0") +
                         ",\"word_description\":" + jsonQuoted(entry->meaning) +
                         ",\"word_type\":" + jsonQuoted(entry->type) +
                         ",\"word_base\":" + jsonQuoted(entry->base) + "}";
    // "word_base" closes the object so that "word_type" before it still ends in the "\",\"" the
    // reader looks for.
    return answer(200, "word found", member);
}

// Without a link service the answer is the same 404 that route gives for an unknown path. A link
// that shorten turns down is the caller's error, hence 400.
ApiResponse createShortLink(ShortLinks* links, const Target& target) {
    if (!links) return answer(404, "no such endpoint");
    auto link = target.value("link");
    if (!link) return answer(400, "missing link");
    auto shortLink = links->shorten(*link);
    if (!shortLink) return answer(400, "not an invitation link of this game");
    return answer(200, "link made", "{\"shortLink\":" + jsonQuoted(*shortLink) + "}");
}

// A browser is shown a page that offers the kuzo: link; anything else follows the redirect.
ApiResponse openShortLink(ShortLinks* links, const ApiRequest& request, std::string_view code) {
    // A missing link service and an unknown code both leave target empty and share the 404.
    auto target = links ? links->resolve(code) : std::nullopt;
    if (!target) return answer(404, "no such link");
    auto accept = request.header("accept");
    if (accept && accept->find("text/html") != std::string::npos) {
        ApiResponse page{200,
                         shortLinkPage(*target, links->browserLink(*target)),
                         "text/html; charset=utf-8",
                         {}};
        return page;
    }
    ApiResponse redirect{302, {}, "text/plain; charset=utf-8", {{"location", *target}}};
    return redirect;
}

}  // namespace

// Compares names exactly, so both the stored names and the one asked for must be lowercase. When a
// name occurs twice, the first value is returned.
std::optional<std::string> ApiRequest::header(std::string_view lowercaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowercaseName) return value;
    return std::nullopt;
}

// The dictionary and links are held as plain pointers and must outlive this object. Either may be
// null: word lookups then answer 503, and the short link paths answer 404.
Api::Api(PlayerStore& store, const Dictionary* dictionary, std::string_view apiKey,
         unsigned rankListSize, AccountAccess access, ShortLinks* links)
    : store_(store),
      dictionary_(dictionary),
      apiKey_(apiKey),
      rankListSize_(rankListSize),
      access_(std::move(access)),
      links_(links) {}

// Seconds since the epoch, taken from the supplied clock when there is one, otherwise from the
// system clock. Token checks and grants all use it, so they share one notion of time.
long long Api::now() const {
    if (access_.now) return access_.now();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The player a session token stands for, or nullopt when the header is absent, sessions are not
// set up, or the token is not accepted. Handlers compare the result with the id they were sent.
std::optional<std::string> Api::sessionPlayer(const ApiRequest& request) const {
    auto token = request.header(kSessionTokenHeader);
    if (!token || !access_.sessions) return std::nullopt;
    return access_.sessions->playerOf(*token, now());
}

// The identifier registered is the one the provider vouches for: the ID token must be
// valid and name exactly the "fb_id" sent. The answer carries a new session token.
ApiResponse Api::registerPlayer(const ApiRequest& request, const Target& target) const {
    auto data = dataObject(target);
    if (!data) return answer(400, "data must be a JSON object");
    auto id = jsonText(*data, "fb_id");
    auto name = jsonText(*data, "f_name");
    if (!id || !isPlayerId(*id)) return answer(400, "invalid fb_id");
    if (!name || !isCleanText(*name, kMaxNameBytes)) return answer(400, "invalid f_name");
    auto idToken = request.header(kIdTokenHeader);
    if (!idToken || !access_.identities || !access_.sessions)
        return answer(401, "registration needs a valid ID token");
    IdentityResult identity = access_.identities->check(*idToken, now());
    if (!identity.accountId) {
        // The precise reason goes to the log only; the client gets the same text as for a missing
        // token.
        spdlog::info("registration refused: {}", identity.error);
        return answer(401, "registration needs a valid ID token");
    }
    if (*identity.accountId != *id) return answer(401, "fb_id is not the ID token's account");
    // A registration never sets a score: it is sent at every sign-in with "0".
    RegisterOutcome outcome = store_.registerPlayer(*id, *name);
    // Read back after the registration so that the answer shows the stored score, which for a
    // returning player need not be 0.
    auto player = store_.findPlayer(*id);
    IssuedGrant grant = access_.sessions->grant(*id, now());
    std::string member =
        "{\"fb_id\":" + jsonQuoted(*id) + ",\"f_name\":" + jsonQuoted(*name) +
        ",\"score\":" + jsonQuoted(common::formatNumber(player ? player->score : 0)) + "}";
    ApiResponse response = answer(
        200, outcome == RegisterOutcome::created ? "player registered" : "player updated", member);
    response.headers = grantHeaders(grant);
    return response;
}

// A session that has ended is renewed by its renewal token (which is then used up) for
// the same player; the answer carries the new session and the next renewal token.
ApiResponse Api::renewSession(const ApiRequest& request) const {
    auto token = request.header(kRenewalTokenHeader);
    // No token, no session service and a refused token all end as nullopt, and so in one 401. On
    // success the pair holds the player's id first and the new grant second.
    auto renewed =
        token && access_.sessions ? access_.sessions->renew(*token, now()) : std::nullopt;
    if (!renewed) return answer(401, "invalid renewal token");
    ApiResponse response =
        answer(200, "session renewed", "{\"fb_id\":" + jsonQuoted(renewed->first) + "}");
    response.headers = grantHeaders(renewed->second);
    return response;
}

// The outermost step of a request: an exception from a handler or the store becomes a 500 answer,
// with its text kept to the log.
ApiResponse Api::handle(const ApiRequest& request) const {
    try {
        return route(request);
    } catch (const std::exception& error) {
        spdlog::error("request failed: {}", error.what());
        return answer(500, "internal error");
    }
}

// The order of the checks is part of the behaviour: method, short links, health, api key, address,
// endpoint. Anything placed above the key check is open to callers without a key.
ApiResponse Api::route(const ApiRequest& request) const {
    if (request.method != "POST" && request.method != "GET")
        return answer(405, "method not allowed");
    // Short links are opened by browsers and desktops, which hold no api key.
    std::string_view rawPath = std::string_view(request.target).substr(0, request.target.find('?'));
    // Compares exactly three characters, so kShortLinkPath must be three long; the rest of the
    // path is the code. The query was cut off above and never becomes part of it.
    if (rawPath.substr(0, 3) == kShortLinkPath)
        return openShortLink(links_, request, rawPath.substr(3));
    // Asked by load balancers and supervisors, which hold no api key either.
    if (rawPath == kHealthPath) {
        if (store_.reachable()) return answer(200, "ok");
        return answer(503, "database unreachable");
    }
    // Comes before the address is parsed, so a malformed address without a valid key gets 401, not
    // 400.
    if (!request.apiKey || !apiKey_.matches(*request.apiKey)) return answer(401, "invalid api key");
    auto target = parseTarget(request.target);
    if (!target) return answer(400, "malformed address");

    if (target->path == kFindWordPath) return findWord(dictionary_, *target);
    if (target->path == kCreateLinkPath) return createShortLink(links_, *target);
    std::string_view path = target->path;
    std::string_view players = kPlayersPath;
    if (path.substr(0, players.size()) != players) return answer(404, "no such endpoint");
    // What follows the prefix must match an endpoint name in full; "getplayer-info/" with a
    // trailing slash falls through to the last 404.
    std::string_view endpoint = path.substr(players.size());
    if (endpoint == "user-register") return registerPlayer(request, *target);
    if (endpoint == "session-renew") return renewSession(request);
    if (endpoint == "getplayer-info") return playerInfo(store_, *target);
    if (endpoint == "getplayer-collectables") return playerCollectables(store_, *target);
    // The session player may be nullopt here; the handler decides whether that matters, since a
    // plain ranking request needs none.
    if (endpoint == "update-collectables")
        return updateCollectables(store_, *target, sessionPlayer(request));
    if (endpoint == "getplayer-rank")
        return playerRank(store_, *target, rankListSize_, sessionPlayer(request));
    return answer(404, "no such endpoint");
}

}  // namespace backend
