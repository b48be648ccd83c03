#include "account/backend_api.h"

#include <array>

#include "common/text.h"
#include "common/utf8.h"

namespace account {
namespace {

constexpr std::array<const char*, 8> kCollectableNames = {
    "achievement", "gold", "silver", "bronze", "gamePlayed", "gameWon", "roundPlayed", "roundWon"};

// Removes `count` characters from the end; nullopt when there are fewer.
std::optional<std::string_view> dropLast(std::string_view text, size_t count) {
    if (text.size() < count) return std::nullopt;
    text.remove_suffix(count);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<unsigned> readHex4(std::string_view text, size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        int digit = hexValue(text[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads a \uXXXX escape (with its low surrogate when it is a high one) at `at`, which
// points at the backslash; returns the characters consumed, 0 when it is broken.
size_t readUnicodeEscape(std::string_view text, size_t at, std::string& out) {
    auto high = readHex4(text, at + 2);
    if (!high) return 0;
    if (*high >= 0xD800 && *high <= 0xDBFF) {
        if (at + 7 < text.size() && text[at + 6] == '\\' && text[at + 7] == 'u') {
            auto low = readHex4(text, at + 8);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00));
                return 12;
            }
        }
        return 0;
    }
    if (*high >= 0xDC00 && *high <= 0xDFFF) return 0;
    appendUtf8(out, *high);
    return 6;
}

// One rank row: rank + "," + name + "," + score, or nullopt with the reason.
std::optional<std::string> readRankRow(std::string_view row, std::string& reason) {
    static constexpr std::string_view kName = ",\"name\":\"";
    auto name = nonEmptyPieceAt(row, kName, 1);
    auto beforeName = nonEmptyPieceAt(row, kName, 0);
    if (!beforeName) {
        reason = "row has no members";
        return std::nullopt;
    }
    auto rank = nonEmptyPieceAt(*beforeName, "\",\"rank\":", 1);
    if (!rank) {
        reason = "row has no rank";
        return std::nullopt;
    }
    auto beforeRank = nonEmptyPieceAt(*beforeName, "\",\"rank\":", 0);
    auto beforeId = beforeRank ? nonEmptyPieceAt(*beforeRank, "\",\"fb_id\":\"", 0) : std::nullopt;
    auto score = beforeId ? nonEmptyPieceAt(*beforeId, "score\":\"", 1) : std::nullopt;
    std::string text = std::string(*rank) + "," + unescapeJsonText(name.value_or("")) + "," +
                       std::string(score.value_or("0"));
    // The row is shown as it stands: bytes that are not text, or controls, stay out.
    if (!common::isCleanText(text)) {
        reason = "row is not clean UTF-8 text";
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::vector<std::string_view> splitAtMarker(std::string_view text, std::string_view marker) {
    std::vector<std::string_view> pieces;
    if (marker.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (size_t cut = text.find(marker); cut != std::string_view::npos;
         cut = text.find(marker, start)) {
        pieces.push_back(text.substr(start, cut - start));
        start = cut + marker.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string_view> splitNonEmptyAtMarker(std::string_view text,
                                                    std::string_view marker) {
    std::vector<std::string_view> pieces;
    for (std::string_view piece : splitAtMarker(text, marker))
        if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

std::optional<std::string_view> pieceAt(std::string_view text, std::string_view marker,
                                        size_t index) {
    auto pieces = splitAtMarker(text, marker);
    if (index >= pieces.size()) return std::nullopt;
    return pieces[index];
}

std::optional<std::string_view> nonEmptyPieceAt(std::string_view text, std::string_view marker,
                                                size_t index) {
    auto pieces = splitNonEmptyAtMarker(text, marker);
    if (index >= pieces.size()) return std::nullopt;
    return pieces[index];
}

std::string createUrl(std::string_view baseUrl, std::string_view urlEnd, const Params& val) {
    std::string url = std::string(baseUrl) + std::string(urlEnd) + "?";
    for (size_t i = 0; i < val.size(); ++i) {
        if (i > 0) url += "&";
        url += common::percentEncode(val[i].first) + "=" + common::percentEncode(val[i].second);
    }
    return url;
}

std::string dataFormJson(const Params& val) {
    std::string json = "{";
    for (size_t i = 0; i < val.size(); ++i) {
        if (i > 0) json += ",";
        json += "\"" + common::escapeJsonString(val[i].first) + "\":\"" +
                common::escapeJsonString(val[i].second) + "\"";
    }
    return json + "}";
}

std::string createDataUrl(std::string_view baseUrl, std::string_view urlEnd, const Params& val) {
    return std::string(baseUrl) + std::string(urlEnd) +
           "?data=" + common::percentEncode(dataFormJson(val));
}

std::string collectablesDownloadUrl(std::string_view baseUrl, std::string_view fbId) {
    return std::string(baseUrl) + "getplayer-collectables?id=" + common::percentEncode(fbId);
}

std::string formatPoints(float points) {
    return common::formatNumber(points);
}

std::optional<std::string> readProfileScore(std::string_view response) {
    auto afterMarker = nonEmptyPieceAt(response, "\"score\":\"", 1);
    if (!afterMarker) return std::nullopt;
    auto score = nonEmptyPieceAt(*afterMarker, "\",\"", 0);
    // Stored and shown as it stands: what is not clean text is not read.
    if (!score || !common::isCleanText(*score)) return std::nullopt;
    return std::string(*score);
}

CollectablesReading readCollectables(std::string_view response) {
    CollectablesReading reading;
    auto afterStatus = nonEmptyPieceAt(response, "\"statusCode\":", 1);
    auto status = afterStatus ? nonEmptyPieceAt(*afterStatus, ",", 0) : std::nullopt;
    reading.statusOk = status && *status == "200";
    if (!reading.statusOk) return reading;
    for (size_t i = 0; i < kCollectableNames.size(); ++i) {
        std::string marker = std::string(kCollectableNames[i]) + "\",\"collectable_value\":\"";
        std::string_view endMarker = i + 1 < kCollectableNames.size() ? "\"},{\"" : "\"}]}";
        auto afterName = nonEmptyPieceAt(response, marker, 1);
        auto value = afterName ? nonEmptyPieceAt(*afterName, endMarker, 0) : std::nullopt;
        if (!value || !common::isCleanText(*value)) break;
        reading.values.emplace_back(kCollectableNames[i], std::string(*value));
    }
    return reading;
}

RankListReading readRankList(std::string_view response) {
    RankListReading reading;
    auto dataPiece = pieceAt(response, "\"data\":", 1);
    // An empty piece has no last character to remove: that is a reading failure too.
    auto data = dataPiece ? dropLast(*dataPiece, 1) : std::nullopt;
    if (!data) return reading;

    auto afterRank = pieceAt(*data, "\"rank\":", 1);
    if (!afterRank) return reading;
    auto ownLine = splitAtMarker(*afterRank, ",\"score\":");
    reading.playerRank = std::string(ownLine[0]);
    if (ownLine.size() < 2) return reading;
    reading.playerScore = std::string(splitAtMarker(ownLine[1], ",\"rankList\":")[0]);

    auto listPiece = pieceAt(*data, "\"rankList\":[{", 1);
    auto list = listPiece ? dropLast(*listPiece, 4) : std::nullopt;
    if (!list) return reading;

    reading.rows.emplace();
    size_t index = 0;
    for (std::string_view row : splitNonEmptyAtMarker(*list, "\"},{\"")) {
        std::string reason;
        if (auto text = readRankRow(row, reason))
            reading.rows->push_back(std::move(*text));
        else
            reading.droppedRows.push_back("row " + std::to_string(index) + ": " + reason);
        ++index;
    }
    return reading;
}

std::string unescapeJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char next = text[i + 1];
        const char* simple = nullptr;
        switch (next) {
            case '"':
                simple = "\"";
                break;
            case '\\':
                simple = "\\";
                break;
            case '/':
                simple = "/";
                break;
            case 'b':
                simple = "\b";
                break;
            case 'f':
                simple = "\f";
                break;
            case 'n':
                simple = "\n";
                break;
            case 'r':
                simple = "\r";
                break;
            case 't':
                simple = "\t";
                break;
            default:
                break;
        }
        if (simple) {
            out += simple;
            ++i;
            continue;
        }
        size_t consumed = next == 'u' ? readUnicodeEscape(text, i, out) : 0;
        if (consumed == 0) {
            out += text[i];
            continue;
        }
        i += consumed - 1;
    }
    return out;
}

}  // namespace account
