// The game's side of the backend players API, as pure functions: the address builders,
// the escaping of values, and the readers that cut the answers at fixed marker texts.
// No I/O here; the serverManager and the screens send the calls and apply the results.
//
// Every reader treats the answer as outside input: a missing piece, or one that is not
// clean UTF-8 text (common/utf8.h), ends that reading (what was read before it is still
// returned), and no reader looks past an end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace account {

// The request form shared by every backend call and the dictionary lookup.
inline constexpr const char* kApiKeyHeader = "api-key";
inline constexpr const char* kDummyBody = "POST";
// Who the caller is: the ID token at registration, the session token the registration
// answered with (an answer header of the same name) on every later call.
inline constexpr const char* kIdTokenHeader = "id-token";
inline constexpr const char* kSessionTokenHeader = "session-token";
// Answered beside the session token; presented alone at "session-renew" once the session
// has ended, it answers a new session token and the next renewal token.
inline constexpr const char* kRenewalTokenHeader = "renewal-token";
inline constexpr const char* kRenewalEndpoint = "session-renew";
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
inline constexpr const char* kPlayersPath = "/kuzogame/web/v1/players/";
// The error line written for a rank row that cannot be read (the description follows).
inline constexpr const char* kRowErrorLine = "Value in string was not an int.";

// Ordered request parameters: emitted in the order added.
using Params = std::vector<std::pair<std::string, std::string>>;

// ---- splitting rule -------------------------------------------------------------------

// Cuts text at every occurrence of marker, left to right without overlap; the pieces are
// the texts between the cuts (a text without the marker, or an empty marker, is one piece).
std::vector<std::string_view> splitAtMarker(std::string_view text, std::string_view marker);
// The same with empty pieces dropped.
std::vector<std::string_view> splitNonEmptyAtMarker(std::string_view text, std::string_view marker);
// Piece `index` of the split, or nullopt when there is no such piece.
std::optional<std::string_view> pieceAt(std::string_view text, std::string_view marker,
                                        size_t index);
std::optional<std::string_view> nonEmptyPieceAt(std::string_view text, std::string_view marker,
                                                size_t index);

// ---- escaping and addresses -----------------------------------------------------------

// Query form: baseUrl + urlEnd + "?" + key=value pairs joined by "&", values encoded.
std::string createUrl(std::string_view baseUrl, std::string_view urlEnd, const Params& val);

// The JSON text of the data form: {"key":"value",...}, values JSON-escaped.
std::string dataFormJson(const Params& val);
// Data form (sign-in screen): baseUrl + urlEnd + "?data=" + the encoded JSON text.
std::string createDataUrl(std::string_view baseUrl, std::string_view urlEnd, const Params& val);

// baseUrl + "getplayer-collectables?id=" + the encoded identifier.
std::string collectablesDownloadUrl(std::string_view baseUrl, std::string_view fbId);

// The "points" number as it travels: shortest decimal, "." separator, no exponent.
std::string formatPoints(float points);

// ---- readers --------------------------------------------------------------------------

// "getplayer-info": the "score" text, or nullopt when the answer cannot be read.
std::optional<std::string> readProfileScore(std::string_view response);

struct CollectablesReading {
    bool statusOk = false;  // the status read as exactly "200"
    // The collectables read before the first one that failed, in upload order.
    std::vector<std::pair<std::string, std::string>> values;
    bool complete() const { return values.size() == 8; }
};
// "getplayer-collectables".
CollectablesReading readCollectables(std::string_view response);

struct RankListReading {
    std::optional<std::string> playerRank;         // as it stands in the answer
    std::optional<std::string> playerScore;        // read only after playerRank
    std::optional<std::vector<std::string>> rows;  // nullopt: the reading stopped before them
    std::vector<std::string> droppedRows;          // why each unreadable row was dropped
};
// "getplayer-rank" for the rank list. Each row text is rank + "," + name + "," + score,
// the name with its JSON escapes resolved.
RankListReading readRankList(std::string_view response);

// Resolves JSON string escapes (\" \\ \/ \b \f \n \r \t \uXXXX, surrogate pairs to UTF-8);
// a broken escape is kept as it stands.
std::string unescapeJsonText(std::string_view text);

}  // namespace account
