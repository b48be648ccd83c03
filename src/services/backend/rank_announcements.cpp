/*
 * Writes rank changes as short text lines, parses them back, and sends them as PostgreSQL
 * notifications from a background thread. post() only appends to pending_ and wakes run(), which
 * takes the whole queue and calls send() with the mutex released, so posting does not wait for the
 * database. Delivery is best effort: a batch that fails twice is dropped.
 */
#include "services/backend/rank_announcements.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <cstdlib>

namespace backend {

namespace {

// Well below PostgreSQL's 8000-byte limit on a notification's payload.
constexpr size_t kMaxPayload = 7000;

std::string numberText(double value) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
    // The whole text must be the number: "12" passes, "12x" and "" do not. On failure out may
    // still have changed, since "12x" stores 12 before it is refused.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        size_t space = line.find(' ');
        // A space at position 0 is a repeated or leading one and adds no empty word, so "r  5"
        // gives "r" and "5".
        if (space != 0) out.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return out;
}

std::optional<RankAnnouncement> parseRecord(std::string_view line) {
    auto parts = words(line);
    RankAnnouncement announcement;
    // "r 7" is a rename of row 7; "p 7 1500.5 42" is row 7 with score 1500.5 and reached 42. Any
    // other letter or word count is refused.
    if (parts.size() == 2 && parts[0] == "r") {
        announcement.kind = RankAnnouncement::Kind::rename;
        if (!parseNumber(parts[1], announcement.row)) return std::nullopt;
    } else if (parts.size() == 4 && parts[0] == "p") {
        if (!parseNumber(parts[1], announcement.row) ||
            !parseNumber(parts[2], announcement.key.score) ||
            !parseNumber(parts[3], announcement.key.reached))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (announcement.row < 0) return std::nullopt;
    return announcement;
}

}  // namespace

std::string announcementRecord(const RankAnnouncement& announcement) {
    if (announcement.kind == RankAnnouncement::Kind::rename)
        return "r " + std::to_string(announcement.row);
    return "p " + std::to_string(announcement.row) + " " + numberText(announcement.key.score) +
           " " + std::to_string(announcement.key.reached);
}

std::vector<RankAnnouncement> parseAnnouncements(std::string_view payload) {
    std::vector<RankAnnouncement> out;
    while (!payload.empty()) {
        size_t end = payload.find('\n');
        // A line that does not parse is skipped alone; the records around it are still returned.
        if (auto record = parseRecord(payload.substr(0, end))) out.push_back(*record);
        if (end == std::string_view::npos) break;
        payload.remove_prefix(end + 1);
    }
    return out;
}

AnnouncementSender::AnnouncementSender(Factory open)
    : open_(std::move(open)), thread_([this] { run(); }) {}

AnnouncementSender::~AnnouncementSender() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the wakeup cannot fall between run()'s test of the condition
        // and its wait.
        stopping_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

void AnnouncementSender::post(std::vector<RankAnnouncement> announcements) {
    if (announcements.empty()) return;
    {
        std::lock_guard lock(mutex_);
        pending_.insert(pending_.end(), announcements.begin(), announcements.end());
    }
    posted_.notify_one();
}

void AnnouncementSender::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        // Tests the queue, not stopping_, so whatever was posted before the destructor ran still
        // gets its send before the thread ends.
        if (pending_.empty()) return;  // stopping, nothing left
        std::vector<RankAnnouncement> batch;
        batch.swap(pending_);
        lock.unlock();
        send(batch);
        lock.lock();
    }
}

void AnnouncementSender::send(const std::vector<RankAnnouncement>& batch) {
    std::vector<std::string> payloads(1);
    for (const RankAnnouncement& announcement : batch) {
        std::string record = announcementRecord(announcement);
        // The 1 is for the newline: at 6990 bytes, a 12-byte record would make 7003, so it starts
        // a new payload.
        if (payloads.back().size() + record.size() + 1 > kMaxPayload) payloads.emplace_back();
        if (!payloads.back().empty()) payloads.back() += '\n';
        payloads.back() += record;
    }
    // A second try on a fresh connection; after that the batch is given up (see above).
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!connection_) {
                connection_ = open_();
                // An announcement is a hint that the rows already carry: it need not wait
                // for the disk.
                connection_->script("SET synchronous_commit = off");
            }
            // A retry starts again from the first payload, so listeners may receive some records
            // twice.
            for (const std::string& payload : payloads) {
                std::vector<SqlValue> params{std::string(kRankChannel), payload};
                connection_->run("SELECT pg_notify(?1, ?2)", params);
            }
            return;
        } catch (const std::exception& error) {
            connection_.reset();
            if (attempt == 1) spdlog::warn("rank announcements not sent: {}", error.what());
        }
    }
}

}  // namespace backend
