// Any bytes as a WordNet directory. The input is cut at lines "@@ NAME" into the files of
// that name (data.noun, index.verb, adj.exc, ...); a file not given is empty. Loading either
// throws std::runtime_error or gives a dictionary whose lookups answer.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "services/backend/dictionary.h"

namespace {

const char* const kFiles[] = {"data.noun",  "data.verb",  "data.adj",  "data.adv",
                              "index.noun", "index.verb", "index.adj", "index.adv",
                              "noun.exc",   "verb.exc",   "adj.exc",   "adv.exc"};

const std::filesystem::path& directory() {
    static const std::filesystem::path path = [] {
        std::filesystem::path base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto dir = base / ("kuzo-fuzz-wordnet-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return path;
}

std::map<std::string, std::string> split(const std::string& input) {
    std::map<std::string, std::string> files;
    std::string* current = &files["data.noun"];
    size_t at = 0;
    while (at < input.size()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        std::string_view line(input.data() + at, end - at);
        if (line.substr(0, 3) == "@@ ")
            current = &files[std::string(line.substr(3))];
        else
            current->append(input, at, end - at + (end < input.size() ? 1 : 0));
        at = end + 1;
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto files = split(std::string(reinterpret_cast<const char*>(data), size));
    for (const char* name : kFiles) {
        std::ofstream out(directory() / name, std::ios::binary | std::ios::trunc);
        out << files[name];
    }
    try {
        backend::Dictionary dictionary = backend::Dictionary::load(directory().string());
        for (const char* word : {"cat", "cats", "geese", "ran", "happiest", "quickly", "boxes"})
            (void)dictionary.find(word);
        for (const auto& [name, text] : files) (void)dictionary.find(name);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
