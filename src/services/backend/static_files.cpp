/*
 * Answers requests under /play from one directory, reading the file anew for each request. Control
 * goes from serve, which checks prefix and method, through requestedFile, which reduces the path
 * to one plain name, to answerFile, which picks type, cache lifetime and encoding. Compressed
 * bodies are the one state that requests share: they sit in a map behind a mutex, and an entry is
 * used only while its hash and size match the bytes just read.
 */
#include "services/backend/static_files.h"

#include <spdlog/spdlog.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <utility>

namespace backend {
namespace {

// A year: the longest lifetime caches honour; a hashed name changes with its content.
constexpr const char* kCacheHashed = "public, max-age=31536000, immutable";
// The page names the files of one build; it must never be kept past a new one.
constexpr const char* kCachePage = "no-store";
// Files without a hash may change in place: a cache asks every time.
constexpr const char* kCacheOther = "no-cache";

// compressible marks formats worth running through gzip. Formats that are compressed already, such
// as PNG or WOFF2, go out as they are.
struct TypeByEnding {
    std::string_view ending;
    std::string_view type;
    bool compressible;
};

constexpr std::array kTypes = {
    TypeByEnding{".html", "text/html; charset=utf-8", true},
    TypeByEnding{".js", "text/javascript; charset=utf-8", true},
    TypeByEnding{".mjs", "text/javascript; charset=utf-8", true},
    TypeByEnding{".css", "text/css; charset=utf-8", true},
    TypeByEnding{".json", "application/json; charset=utf-8", true},
    TypeByEnding{".wasm", "application/wasm", true},
    TypeByEnding{".data", "application/octet-stream", true},
    TypeByEnding{".txt", "text/plain; charset=utf-8", true},
    TypeByEnding{".svg", "image/svg+xml", true},
    TypeByEnding{".ico", "image/x-icon", true},
    TypeByEnding{".png", "image/png", false},
    TypeByEnding{".jpg", "image/jpeg", false},
    TypeByEnding{".webp", "image/webp", false},
    TypeByEnding{".ttf", "font/ttf", true},
    TypeByEnding{".woff2", "font/woff2", false},
    TypeByEnding{".ogg", "audio/ogg", false},
    TypeByEnding{".wav", "audio/wav", true},
};

// A name must be longer than the ending, so a file called just ".js" has no type. Case counts:
// "A.PNG" gives nullptr. The pointer leads into the static table and stays valid.
const TypeByEnding* typeOf(std::string_view name) {
    for (const TypeByEnding& known : kTypes)
        if (name.size() > known.ending.size() &&
            name.substr(name.size() - known.ending.size()) == known.ending)
            return &known;
    return nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True for an empty piece; hasContentHash checks the length first.
bool isHex(std::string_view piece) {
    for (char c : piece)
        if (hexValue(c) < 0) return false;
    return true;
}

// Decodes once: "%252e" becomes "%2e" and stays so. A plus sign is kept, since it means a space
// only in form data.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Two characters must follow the percent sign: in "a%4" i is 1 and the size 3, so 1 + 2 >=
        // 3 rejects the text.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, a slash. Separators can thus appear here that the raw path
        // did not show, which is why requestedFile looks at the decoded name.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

bool acceptsGzip(const ApiRequest& request) {
    auto accepted = request.header("accept-encoding");
    // "gzip;q=0" refuses it; nobody sends that, and an unneeded plain answer is still right.
    return accepted && accepted->find("gzip") != std::string::npos &&
           accepted->find("gzip;q=0") == std::string::npos;
}

// With no-cache a cache must ask again before reusing an error, so a file that appears later is
// not hidden behind an old 404.
ApiResponse plainAnswer(int status, std::string_view text) {
    ApiResponse response;
    response.status = status;
    response.body = std::string(text) + "\n";
    response.contentType = "text/plain; charset=utf-8";
    response.headers = {{"Cache-Control", kCacheOther}};
    return response;
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are on platforms that translate them. An empty file
    // gives an empty string, not nullopt.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::string contentTypeOf(std::string_view fileName) {
    const TypeByEnding* known = typeOf(fileName);
    return std::string(known ? known->type : "application/octet-stream");
}

bool hasContentHash(std::string_view fileName) {
    // Pieces between dots, the first (the base name) and the last (the ending) excluded.
    size_t start = fileName.find('.');
    // For "kuzo.3f9a1c2b.wasm" start is 4 and end 13, so the piece is the 8 characters between and
    // the answer is true. "app.js" has no second dot and ends at the first lookup.
    while (start != std::string_view::npos) {
        size_t end = fileName.find('.', start + 1);
        if (end == std::string_view::npos) return false;
        std::string_view piece = fileName.substr(start + 1, end - start - 1);
        if (piece.size() >= 8 && isHex(piece)) return true;
        start = end;
    }
    return false;
}

std::optional<std::string> requestedFile(std::string_view pathAfterPlay) {
    auto name = percentDecoded(pathAfterPlay);
    // Refusing a leading dot covers ".", ".." and hidden names in one test.
    if (!name || name->empty() || name->front() == '.') return std::nullopt;
    // The cast matters where char is signed: the bytes of UTF-8 letters would be negative there
    // and count as control characters.
    for (char c : *name)
        if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
            return std::nullopt;
    return name;
}

std::string gzipped(std::string_view bytes) {
    z_stream stream{};
    // 15 + 16: the gzip wrapper rather than zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH has room to complete; the string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Freed before the result is checked, so the throw below does not leak zlib's state.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

StaticFiles::StaticFiles(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<ApiResponse> StaticFiles::serve(const ApiRequest& request) const {
    if (root_.empty()) return std::nullopt;
    std::string_view target = request.target;
    // Without a '?' find gives npos, and substr then takes the whole target.
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view play = kPlayPath;
    if (path.substr(0, play.size()) != play) return std::nullopt;
    std::string_view rest = path.substr(play.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // "/playground"
    try {
        // Checked after the prefix, so a POST to another path still gets nullopt instead of a 405.
        // HEAD is refused too.
        if (request.method != "GET") return plainAnswer(405, "method not allowed");
        // rest is empty for /play and "/" for /play/.
        if (rest.size() <= 1) return answerFile(kPlayPage, request);
        auto name = requestedFile(rest.substr(1));
        if (!name) return plainAnswer(404, "no such file");
        return answerFile(*name, request);
    } catch (const std::exception& error) {
        spdlog::error("static file {} failed: {}", path, error.what());
        return plainAnswer(500, "internal error");
    }
}

std::string StaticFiles::gzippedOnce(const std::string& name, const std::string& bytes) const {
    // Keyed by the bytes themselves, so a file a new build replaced is compressed anew
    // whatever its timestamps say.
    const size_t hash = std::hash<std::string>{}(bytes);
    {
        // The lock covers only the lookup. Compression runs outside it, so a large file does not
        // hold up requests for others; two threads may compress the same bytes at once, and the
        // later one simply replaces an equal entry.
        std::lock_guard lock(compressedMutex_);
        auto it = compressed_.find(name);
        if (it != compressed_.end() && it->second.contentHash == hash &&
            it->second.size == bytes.size())
            return *it->second.body;
    }
    auto body = std::make_shared<const std::string>(gzipped(bytes));
    std::lock_guard lock(compressedMutex_);
    compressed_[name] = {hash, bytes.size(), body};
    return *body;
}

ApiResponse StaticFiles::answerFile(const std::string& name, const ApiRequest& request) const {
    std::filesystem::path file = root_ / name;
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing. Directories
    // end here as well.
    if (!std::filesystem::is_regular_file(file, error)) return plainAnswer(404, "no such file");
    auto bytes = readWhole(file);
    if (!bytes) return plainAnswer(404, "no such file");
    const TypeByEnding* type = typeOf(name);
    ApiResponse response;
    response.contentType = contentTypeOf(name);
    // The page is tested first, so it gets no-store before any other rule applies.
    std::string cache = name == kPlayPage      ? kCachePage
                        : hasContentHash(name) ? kCacheHashed
                                               : kCacheOther;
    response.headers = {{"Cache-Control", cache}, {"X-Content-Type-Options", "nosniff"}};
    bool compressible = type && type->compressible;
    // Sent with the plain body too: a shared cache must keep both forms apart, or a client could
    // get gzip it did not ask for.
    if (compressible) response.headers.emplace_back("Vary", "Accept-Encoding");
    if (compressible && acceptsGzip(request)) {
        response.body = gzippedOnce(name, *bytes);
        response.headers.emplace_back("Content-Encoding", "gzip");
    } else {
        response.body = std::move(*bytes);
    }
    return response;
}

}  // namespace backend
