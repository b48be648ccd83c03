/*
 * Decorators that stand between a client and its services. ObservedRooms takes the listener's
 * place on the inner room service, so events reach it first and go on to the listener set on the
 * wrapper. ObservedWeb wraps completions to keep its count, and FaultyLookups holds back some of
 * them until its own poll().
 */
#include "sim/observed_services.h"

namespace card::kuzo::quelmar::sim {

ObservedRooms::ObservedRooms(std::unique_ptr<engine::RoomService> inner, CallSeen sent,
                             CallSeen received)
    : inner_(std::move(inner)), sent_(std::move(sent)), received_(std::move(received)) {
    inner_->setListener(this);
}

ObservedRooms::~ObservedRooms() {
    // The inner service is destroyed after this body, so it must let go of the listener while this
    // object is still whole.
    inner_->setListener(nullptr);
}

bool ObservedRooms::sendCall(const std::string& name, const std::vector<std::string>& args) {
    // A call the inner service refuses is not reported as sent.
    if (!inner_->sendCall(name, args)) return false;
    if (sent_) sent_(name, args);
    return true;
}

void ObservedRooms::onConnectedToMaster() {
    if (outer_) outer_->onConnectedToMaster();
}
void ObservedRooms::onJoinedLobby() {
    if (outer_) outer_->onJoinedLobby();
}
void ObservedRooms::onJoinRandomFailed(int code, const std::string& message) {
    if (outer_) outer_->onJoinRandomFailed(code, message);
}
void ObservedRooms::onJoinRoomFailed(int code, const std::string& message) {
    if (outer_) outer_->onJoinRoomFailed(code, message);
}
void ObservedRooms::onCreateRoomFailed(int code, const std::string& message) {
    if (outer_) outer_->onCreateRoomFailed(code, message);
}
void ObservedRooms::onJoinedRoom() {
    if (outer_) outer_->onJoinedRoom();
}
void ObservedRooms::onPlayerEntered(const engine::RoomPlayer& player) {
    if (outer_) outer_->onPlayerEntered(player);
}
void ObservedRooms::onPlayerLeft(const engine::RoomPlayer& player) {
    if (outer_) outer_->onPlayerLeft(player);
}
void ObservedRooms::onCall(const std::string& name, const std::vector<std::string>& args,
                           int senderActor) {
    // Reported before the listener acts, so a call it sends in answer is seen after the one that
    // caused it.
    if (received_) received_(name, args);
    if (outer_) outer_->onCall(name, args, senderActor);
}
void ObservedRooms::onDisconnected(const std::string& cause) {
    // A lost connection may end without a resume, and the flag must not stay set then.
    reconnecting_ = false;
    if (outer_) outer_->onDisconnected(cause);
}

engine::WebDone ObservedWeb::counted(engine::WebDone done) {
    ++*inFlight_;
    return [count = inFlight_, done = std::move(done)](engine::WebResponse response) {
        // Lowered before the completion runs: if that posts a follow-up, the count goes from 1 to
        // 0 and back to 1.
        --*count;
        if (done) done(std::move(response));
    };
}

void ObservedWeb::post(std::string url, engine::WebHeaders headers, std::string formBody,
                       engine::WebDone done) {
    inner_->post(std::move(url), std::move(headers), std::move(formBody), counted(std::move(done)));
}

void ObservedWeb::download(std::string url, engine::WebDone done) {
    inner_->download(std::move(url), counted(std::move(done)));
}

void FaultyLookups::post(std::string url, engine::WebHeaders headers, std::string formBody,
                         engine::WebDone done) {
    const bool lookup = url.find("/find-word") != std::string::npos;
    // The tests run left to right, so other requests, or a share of 0, draw no random number.
    if (lookup && share_ > 0 && random_.unit() < share_) {
        ++failed_;
        failing_.push_back(std::move(done));
        return;
    }
    inner_->post(std::move(url), std::move(headers), std::move(formBody), std::move(done));
}

void FaultyLookups::poll() {
    std::vector<engine::WebDone> now;
    // A completion may post again and add to failing_; the swap keeps this loop's vector unchanged
    // and leaves the new failure for the next poll.
    now.swap(failing_);
    for (auto& done : now)
        if (done) done({false, 0, {}, "HTTP/1.1 503 Service Unavailable (simulated)"});
    inner_->poll();
}

}  // namespace card::kuzo::quelmar::sim
