// The call frames, the ones every game sends many times a second: read and written by hand
// without a JSON document. Both directions give the same result as the general parser and
// encoder, which tests hold them to.
#include "services/rooms/compact_call.h"

#include <algorithm>

#include "common/text.h"

namespace rooms {

namespace {

// The call frame read without building a JSON document:
// {"op":"call","name":"...","args":["...",...]} with its keys in any order, no whitespace and
// texts of printable ASCII only (no escapes). Anything else, and anything out of bounds, is
// left to the general parser, so both paths give the same answer for every frame.
class CallScanner {
  public:
    explicit CallScanner(std::string_view frame) : frame_(frame) {}

    std::optional<CallRequest> scan(const Limits& limits) {
        if (!take('{')) return std::nullopt;
        bool seenOp = false, seenName = false, seenArgs = false;
        CallRequest request;
        do {
            std::optional<std::string_view> key = plainString();
            if (!key || !take(':')) return std::nullopt;
            if (*key == "op" && !seenOp) {
                seenOp = true;
                if (plainString() != std::string_view("call")) return std::nullopt;
            } else if (*key == "name" && !seenName) {
                seenName = true;
                std::optional<std::string_view> name = plainString();
                if (!name || name->empty() || name->size() > limits.maxCallNameBytes) {
                    return std::nullopt;
                }
                request.name = *name;
            } else if (*key == "args" && !seenArgs) {
                seenArgs = true;
                if (!args(limits, request.args)) return std::nullopt;
            } else {
                return std::nullopt;
            }
        } while (take(','));
        if (!take('}') || at_ != frame_.size() || !seenOp || !seenName) return std::nullopt;
        return request;
    }

  private:
    bool take(char c) {
        if (at_ >= frame_.size() || frame_[at_] != c) return false;
        ++at_;
        return true;
    }

    // A string of printable ASCII without escapes: its JSON text is its value.
    std::optional<std::string_view> plainString() {
        if (!take('"')) return std::nullopt;
        std::size_t start = at_;
        for (; at_ < frame_.size(); ++at_) {
            auto byte = static_cast<unsigned char>(frame_[at_]);
            if (byte == '"') break;
            if (byte < 0x20 || byte >= 0x7f || byte == '\\') return std::nullopt;
        }
        if (at_ >= frame_.size()) return std::nullopt;
        return frame_.substr(start, at_++ - start);
    }

    bool args(const Limits& limits, std::vector<std::string>& out) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            std::optional<std::string_view> arg = plainString();
            if (!arg || arg->size() > limits.maxCallArgBytes) return false;
            if (out.size() >= limits.maxCallArgs) return false;
            out.emplace_back(*arg);
        } while (take(','));
        return take(']');
    }

    std::string_view frame_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<CallRequest> scanCompactCall(std::string_view frame, const Limits& limits) {
    return CallScanner(frame).scan(limits);
}

namespace {

bool needsJsonEscape(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == '"' || byte == '\\';
    });
}

// Most texts need no escaping; those are copied as they are, without a temporary.
void appendJsonText(std::string& out, std::string_view text) {
    out += '"';
    if (needsJsonEscape(text)) {
        out += common::escapeJsonString(text);
    } else {
        out += text;
    }
    out += '"';
}

}  // namespace

// The frame sent most often, written by hand into one allocation: building a JSON document
// for it costs more than the rest of a call's way through the server. Same bytes as the
// generic encoder.
std::string encodeCall(std::string_view name, const std::vector<std::string>& args, int actor,
                       std::uint64_t seq) {
    std::size_t size = 72 + name.size();
    for (const std::string& arg : args) size += arg.size() + 3;
    std::string frame;
    frame.reserve(size);
    frame += R"({"actor":)";
    frame += std::to_string(actor);
    frame += R"(,"args":[)";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) frame += ',';
        appendJsonText(frame, args[i]);
    }
    frame += R"(],"ev":"call","name":)";
    appendJsonText(frame, name);
    frame += R"(,"seq":)";
    frame += std::to_string(seq);
    frame += '}';
    return frame;
}

}  // namespace rooms
