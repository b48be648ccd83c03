// Client frames: outside text turned into checked requests.
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "services/rooms/compact_call.h"
#include "services/rooms/protocol.h"

namespace rooms {

namespace {

using nlohmann::json;

// Bytes from 0x80 up pass, so UTF-8 text is accepted.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // The cast matters where char is signed: "é" is the bytes C3 A9, and C3 would compare as
        // -61, below 0x20, and be taken for a control character.
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Reads the fields of one request object; the first problem found is kept and every
// later read returns a default, so a handler reads all fields and checks once.
class FieldReader {
  public:
    FieldReader(const json& object, std::string op) : object_(object), op_(std::move(op)) {}

    std::string text(const char* key, std::size_t minBytes, std::size_t maxBytes,
                     bool plain = true) {
        const json* value = find(key);
        // fail() returns nothing, so the comma lets one return statement record the error and
        // still hand back the default value.
        if (value == nullptr) return fail(protocolError::badFrame, missing(key)), std::string();
        return checkedText(*value, key, minBytes, maxBytes, plain);
    }

    std::optional<std::string> optionalText(const char* key, std::size_t maxBytes) {
        // Only an absent key gives nullopt. A key holding null is present, so text() refuses it as
        // not a string, while "" comes back as an empty text, distinct from absent.
        if (!object_.contains(key)) return std::nullopt;
        return text(key, 0, maxBytes);
    }

    // A fallback makes the field optional. It is returned without the range check, so the caller
    // must pass one that is valid for the request.
    int integer(const char* key, int minValue, int maxValue, std::optional<int> fallback) {
        const json* value = object_.contains(key) ? &object_.at(key) : nullptr;
        if (value == nullptr) {
            if (fallback) return *fallback;
            return fail(protocolError::badFrame, missing(key)), 0;
        }
        // A number written as 2.0 is a float to the JSON library and is refused here, although its
        // value is whole.
        if (!value->is_number_integer()) {
            return fail(protocolError::badFrame, std::string(key) + " must be an integer"), 0;
        }
        // The range is checked before narrowing: 4294967298 is refused, where a plain cast to int
        // would give 2. An unsigned number too big for long long wraps to a negative one and falls
        // below the minimums of 0 and 1 used here.
        auto number = value->get<long long>();
        if (number < minValue || number > maxValue) {
            return fail(protocolError::outOfBounds, std::string(key) + " is out of range"), 0;
        }
        return static_cast<int>(number);
    }

    Properties properties(const char* key, const Limits& limits) {
        Properties result;
        if (!object_.contains(key)) return result;
        const json& value = object_.at(key);
        if (!value.is_object()) {
            return fail(protocolError::badFrame, std::string(key) + " must be an object"), result;
        }
        // Counting before the loop bounds the work and the copies that one field can cause.
        if (value.size() > limits.maxProperties) {
            return fail(protocolError::outOfBounds, std::string(key) + " has too many entries"),
                   result;
        }
        for (const auto& [name, entry] : value.items()) {
            // Names are chosen by the client just like the values, so they get the same checks,
            // and an empty name is refused.
            if (!plainText(name, 1, limits.maxPropertyKeyBytes)) {
                return fail(protocolError::outOfBounds, "bad property name"), Properties();
            }
            // After a bad value the loop goes on with an empty text in its place; finish() later
            // drops the whole request. The error names the outer field: {"mode": 5} under
            // "expected" gives "expected must be a string".
            result[name] = checkedText(entry, key, 0, limits.maxPropertyValueBytes, true);
        }
        return result;
    }

    // An absent key gives an empty list. Order and duplicates are kept. The minimum decides about
    // empty entries: 1 refuses them in lobbyProperties, 0 lets them through as call arguments.
    std::vector<std::string> textList(const char* key, std::size_t maxEntries, std::size_t minBytes,
                                      std::size_t maxBytes, bool plain) {
        std::vector<std::string> result;
        if (!object_.contains(key)) return result;
        const json& value = object_.at(key);
        if (!value.is_array()) {
            return fail(protocolError::badFrame, std::string(key) + " must be an array"), result;
        }
        if (value.size() > maxEntries) {
            return fail(protocolError::outOfBounds, std::string(key) + " has too many entries"),
                   result;
        }
        for (const json& entry : value) {
            result.push_back(checkedText(entry, key, minBytes, maxBytes, plain));
        }
        return result;
    }

    const std::optional<ProtocolError>& error() const { return error_; }

  private:
    const json* find(const char* key) const {
        auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }

    static std::string missing(const char* key) { return std::string(key) + " is missing"; }

    static bool plainText(std::string_view text, std::size_t minBytes, std::size_t maxBytes) {
        return text.size() >= minBytes && text.size() <= maxBytes && !hasControlCharacter(text);
    }

    // Sizes count bytes, not letters: a nickname limit of 32 holds 32 ASCII letters but only 16
    // like "é". A wrong type is badFrame; a bad size or a control character is outOfBounds.
    std::string checkedText(const json& value, const char* key, std::size_t minBytes,
                            std::size_t maxBytes, bool plain) {
        if (!value.is_string()) {
            return fail(protocolError::badFrame, std::string(key) + " must be a string"),
                   std::string();
        }
        // Borrowed by reference, so a text that is too long is never copied; the copy is made by
        // the return below.
        const auto& text = value.get_ref<const std::string&>();
        bool sizeOk = text.size() >= minBytes && text.size() <= maxBytes;
        if (!sizeOk || (plain && hasControlCharacter(text))) {
            return fail(protocolError::outOfBounds, std::string(key) + " is out of bounds"),
                   std::string();
        }
        return text;
    }

    void fail(int code, std::string message) {
        // Later failures are often read after the first has already spoiled the request, so they
        // must not replace it.
        if (!error_) error_ = ProtocolError{code, std::move(message), op_};
    }

    // Held by reference: the parsed document must outlive the reader. The texts handed out are
    // copies and do not depend on it.
    const json& object_;
    std::string op_;
    std::optional<ProtocolError> error_;
};

// Every handler that reads fields must end here, because this is where a recorded error replaces
// the half-filled request. For joinRandom with maxPlayers 17 and a nickname of 33 bytes, default
// limits give the maxPlayers error, as that field is read first.
template <class T>
ParseResult finish(const FieldReader& reader, T request) {
    if (reader.error()) return *reader.error();
    return Request{std::move(request)};
}

// Tokens are the server's own (32 hex digits); room for another form later, never more.
constexpr std::size_t maxResumeTokenBytes = 64;

// Picks the request type by op and reads its fields in a fixed order, which also decides which
// error is reported. Fields that a branch does not read are ignored, so joinLobby, leave and ping
// succeed whatever else the object holds.
ParseResult parseObject(const json& object, const std::string& op, const Limits& limits) {
    FieldReader reader(object, op);
    if (op == "hello") {
        HelloRequest request;
        request.version = reader.text("version", 1, limits.maxVersionBytes);
        // HelloRequest has no optional here, so an absent nickname and an empty one become the
        // same; the other requests keep them apart.
        request.nickname = reader.optionalText("nickname", limits.maxNicknameBytes).value_or("");
        return finish(reader, std::move(request));
    }
    if (op == "joinLobby") return Request{JoinLobbyRequest{}};
    if (op == "joinRandom") {
        JoinRandomRequest request;
        request.expected = reader.properties("expected", limits);
        // The minimum is 0 here because a search may accept any maximum; the two creating requests
        // below start at 1, since they need a real room size.
        request.maxPlayers = reader.integer("maxPlayers", 0, limits.maxPlayersPerRoom, 0);
        request.nickname = reader.optionalText("nickname", limits.maxNicknameBytes);
        return finish(reader, std::move(request));
    }
    if (op == "join") {
        JoinRequest request;
        request.name = reader.text("name", 1, limits.maxRoomNameBytes);
        request.nickname = reader.optionalText("nickname", limits.maxNicknameBytes);
        return finish(reader, std::move(request));
    }
    if (op == "create") {
        CreateRequest request;
        request.name = reader.optionalText("name", limits.maxRoomNameBytes).value_or("");
        request.maxPlayers = reader.integer("maxPlayers", 1, limits.maxPlayersPerRoom, 2);
        request.properties = reader.properties("properties", limits);
        request.lobbyProperties = reader.textList("lobbyProperties", limits.maxProperties, 1,
                                                  limits.maxPropertyKeyBytes, true);
        request.nickname = reader.optionalText("nickname", limits.maxNicknameBytes);
        return finish(reader, std::move(request));
    }
    if (op == "joinRandomOrCreate") {
        JoinRandomOrCreateRequest request;
        request.expected = reader.properties("expected", limits);
        request.maxPlayers = reader.integer("maxPlayers", 1, limits.maxPlayersPerRoom, 2);
        request.properties = reader.properties("properties", limits);
        request.lobbyProperties = reader.textList("lobbyProperties", limits.maxProperties, 1,
                                                  limits.maxPropertyKeyBytes, true);
        request.nickname = reader.optionalText("nickname", limits.maxNicknameBytes);
        return finish(reader, std::move(request));
    }
    if (op == "leave") return Request{LeaveRequest{}};
    if (op == "call") {
        CallRequest request;
        request.name = reader.text("name", 1, limits.maxCallNameBytes);
        // Arguments are game data: any text, control characters included (JSON escapes them).
        request.args =
            reader.textList("args", limits.maxCallArgs, 0, limits.maxCallArgBytes, false);
        return finish(reader, std::move(request));
    }
    if (op == "ping") return Request{PingRequest{}};
    if (op == "resume") {
        ResumeRequest request;
        request.token = reader.text("token", 1, maxResumeTokenBytes);
        request.seq = std::uint64_t(reader.integer("seq", 0, std::numeric_limits<int>::max(), 0));
        return finish(reader, std::move(request));
    }
    return ProtocolError{protocolError::unknownOp, "unknown op", op};
}

}  // namespace

// The size check comes first, so an oversized frame costs no scanning or parsing. Errors found
// before op is read carry an empty op.
ParseResult parseClientFrame(std::string_view frame, const Limits& limits) {
    if (frame.size() > limits.maxFrameBytes) {
        return ProtocolError{protocolError::frameTooLarge, "frame too large", ""};
    }
    // A call recognised here is returned at once and skips every check below, so the scanner has
    // to apply the call limits itself. A frame it does not take goes through the full parser,
    // which accepts calls too.
    if (std::optional<CallRequest> call = scanCompactCall(frame, limits)) {
        return Request{std::move(*call)};
    }
    // The last argument turns exceptions off: malformed text, invalid UTF-8 included, gives a
    // discarded value instead of a throw.
    json document = json::parse(frame.begin(), frame.end(), nullptr, false);
    if (document.is_discarded()) return ProtocolError{protocolError::notJson, "not JSON", ""};
    if (!document.is_object()) {
        return ProtocolError{protocolError::badFrame, "frame must be an object", ""};
    }
    auto op = document.find("op");
    if (op == document.end() || !op->is_string()) {
        return ProtocolError{protocolError::badFrame, "op is missing", ""};
    }
    const auto& opText = op->get_ref<const std::string&>();
    // From here on op is echoed in error frames, so it is bounded first. The longest known op,
    // joinRandomOrCreate, has 18 bytes and fits.
    if (opText.size() > 32 || hasControlCharacter(opText)) {
        return ProtocolError{protocolError::unknownOp, "unknown op", ""};
    }
    return parseObject(document, opText, limits);
}

// Gives back the same words parseObject compares against, as literals that stay valid after the
// request is gone. A new alternative in Request does not compile until Namer has an overload for
// it.
const char* opName(const Request& request) {
    struct Namer {
        const char* operator()(const HelloRequest&) const { return "hello"; }
        const char* operator()(const JoinLobbyRequest&) const { return "joinLobby"; }
        const char* operator()(const JoinRandomRequest&) const { return "joinRandom"; }
        const char* operator()(const JoinRequest&) const { return "join"; }
        const char* operator()(const CreateRequest&) const { return "create"; }
        const char* operator()(const JoinRandomOrCreateRequest&) const {
            return "joinRandomOrCreate";
        }
        const char* operator()(const LeaveRequest&) const { return "leave"; }
        const char* operator()(const CallRequest&) const { return "call"; }
        const char* operator()(const PingRequest&) const { return "ping"; }
        const char* operator()(const ResumeRequest&) const { return "resume"; }
    };
    return std::visit(Namer{}, request);
}

}  // namespace rooms
