#include "services/rooms/room_claims.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace rooms {

namespace {

// One script for every change of a room's places, so that each runs atomically in Redis.
// KEYS[1]: the open rooms of the searched filter; KEYS[2..]: the filters a new room is
// found under. ARGV: mode, prefix, version, name, node, expected max, new max, TTL (ms).
// Answer: {granted, failure code, message, name, owner, created}.
constexpr const char* claimScript = R"lua(
local mode, prefix, version, name, node = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5]
local expectedMax, newMax, ttl = tonumber(ARGV[6]), tonumber(ARGV[7]), ARGV[8]
local function roomKey(n) return prefix .. 'room:' .. version .. '\n' .. n end
local function unlist(key, n)
  local opens = cjson.decode(redis.call('HGET', key, 'opens') or '[]')
  for _, open in ipairs(opens) do redis.call('ZREM', open, n) end
end
local function take(key, n, max)
  local count = redis.call('HINCRBY', key, 'count', 1)
  if count >= max then
    redis.call('HSET', key, 'closed', '1')
    unlist(key, n)
  end
end
if mode == 'random' or mode == 'randomOrCreate' then
  local names = redis.call('ZRANGE', KEYS[1], 0, 99)
  for _, n in ipairs(names) do
    local key = roomKey(n)
    local r = redis.call('HMGET', key, 'owner', 'max', 'count', 'closed')
    if not r[1] or r[4] == '1' then
      redis.call('ZREM', KEYS[1], n)
    elseif expectedMax == 0 or tonumber(r[2]) == expectedMax then
      take(key, n, tonumber(r[2]))
      return {1, 0, '', n, r[1], 0}
    end
  end
  if mode == 'random' then return {0, 1, 'no open room matches', '', '', 0} end
  name = ''
  mode = 'create'
end
if mode == 'create' then
  local sequence = prefix .. 'sequence'
  if redis.call('EXISTS', sequence) == 0 then
    local now = redis.call('TIME')
    redis.call('SET', sequence, now[1] .. string.format('%06d', tonumber(now[2])))
  end
  local seq = redis.call('INCR', sequence)
  if name == '' then
    name = 'room-' .. seq
    while redis.call('EXISTS', roomKey(name)) == 1 do
      seq = redis.call('INCR', prefix .. 'sequence')
      name = 'room-' .. seq
    end
  end
  local key = roomKey(name)
  if redis.call('EXISTS', key) == 1 then
    return {0, 4, 'a room named ' .. name .. ' exists', '', '', 0}
  end
  local opens = {}
  for i = 2, #KEYS do opens[#opens + 1] = KEYS[i] end
  local closed = '0'
  if newMax <= 1 then closed = '1' end
  redis.call('HSET', key, 'owner', node, 'max', newMax, 'count', 1, 'closed', closed,
             'opens', cjson.encode(opens))
  redis.call('PEXPIRE', key, ttl)
  if closed == '0' then
    for _, open in ipairs(opens) do redis.call('ZADD', open, seq, name) end
  end
  return {1, 0, '', name, node, 1}
end
if mode == 'join' then
  local key = roomKey(name)
  local r = redis.call('HMGET', key, 'owner', 'max', 'count', 'closed')
  if not r[1] then return {0, 2, 'no room named ' .. name, '', '', 0} end
  if tonumber(r[3]) >= tonumber(r[2]) then return {0, 3, 'room is full', '', '', 0} end
  if r[4] == '1' then return {0, 3, 'room ' .. name .. ' has started', '', '', 0} end
  take(key, name, tonumber(r[2]))
  return {1, 0, '', name, r[1], 0}
end
if mode == 'release' then
  local key = roomKey(name)
  if redis.call('EXISTS', key) == 1 and redis.call('HINCRBY', key, 'count', -1) <= 0 then
    unlist(key, name)
    redis.call('DEL', key)
  end
  return {1, 0, '', name, '', 0}
end
if mode == 'restore' then
  local key = roomKey(name)
  local owner = redis.call('HGET', key, 'owner')
  if owner and owner ~= node then
    return {0, 4, 'a room named ' .. name .. ' exists', name, owner, 0}
  end
  local opens = {}
  for i = 2, #KEYS do opens[#opens + 1] = KEYS[i] end
  local closed = ARGV[10]
  redis.call('HSET', key, 'owner', node, 'max', newMax, 'count', ARGV[9], 'closed', closed,
             'opens', cjson.encode(opens))
  redis.call('PEXPIRE', key, ttl)
  if closed == '0' then
    for _, open in ipairs(opens) do redis.call('ZADD', open, ARGV[11], name) end
  end
  return {1, 0, '', name, node, 0}
end
return redis.error_reply('unknown claim mode')
)lua";

// Length-prefixed, so no property text can pass for another filter.
std::string encodeFilter(const common::RoomProperties& filter) {
    std::string text;
    for (const auto& [key, value] : filter) {
        text += std::to_string(key.size()) + ':' + key + std::to_string(value.size()) + ':' + value;
    }
    return text;
}

Claim claimOf(const redis::Reply& reply) {
    if (reply.isError()) throw std::runtime_error("Redis claim failed: " + reply.text);
    if (reply.kind != redis::Reply::Kind::array || reply.elements.size() != 6) {
        throw std::runtime_error("Redis claim answered an unknown shape");
    }
    const auto& e = reply.elements;
    Claim claim;
    claim.granted = e[0].integer == 1;
    claim.refusal = {int(e[1].integer), e[2].text};
    claim.name = e[3].text;
    claim.owner = e[4].text;
    claim.created = e[5].integer == 1;
    return claim;
}

std::string newBootMark() {
    static std::atomic<std::uint64_t> count{0};
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
           std::to_string(count.fetch_add(1));
}

}  // namespace

std::vector<common::RoomProperties> filtersOf(const common::RoomProperties& properties,
                                              const std::vector<std::string>& lobbyProperties) {
    common::RoomProperties listed;
    for (const std::string& key : lobbyProperties) {
        if (auto found = properties.find(key); found != properties.end()) listed.insert(*found);
    }
    std::vector<std::pair<std::string, std::string>> entries(listed.begin(), listed.end());
    constexpr std::size_t maxSubsetListed = 6;
    if (entries.size() > maxSubsetListed) return {listed, {}};
    std::vector<common::RoomProperties> filters;
    for (unsigned mask = 0; mask < (1u << entries.size()); ++mask) {
        common::RoomProperties filter;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (mask & (1u << i)) filter.insert(entries[i]);
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

RoomClaims::RoomClaims(const redis::Address& address, std::string node, std::string prefix)
    : address_(address), node_(std::move(node)), prefix_(std::move(prefix)), connection_(address) {}

std::string RoomClaims::openKey(const std::string& version,
                                const common::RoomProperties& filter) const {
    return prefix_ + "open:" + version + '\n' + encodeFilter(filter);
}

std::vector<std::string> RoomClaims::scriptCall(const std::string& mode, const std::string& version,
                                                const std::string& name,
                                                const common::RoomProperties& expected,
                                                int expectedMax,
                                                const common::RoomShape* shape) const {
    std::vector<std::string> keys{openKey(version, expected)};
    if (shape != nullptr) {
        for (const auto& filter : filtersOf(shape->properties, shape->lobbyProperties)) {
            keys.push_back(openKey(version, filter));
        }
    }
    std::vector<std::string> args{"EVAL", claimScript, std::to_string(keys.size())};
    args.insert(args.end(), keys.begin(), keys.end());
    int newMax = shape != nullptr ? shape->maxPlayers : 0;
    for (std::string arg : {mode, prefix_, version, name, node_, std::to_string(expectedMax),
                            std::to_string(newMax), std::to_string(roomTtl.count())}) {
        args.push_back(std::move(arg));
    }
    return args;
}

Claim RoomClaims::run(const std::string& mode, const std::string& version, const std::string& name,
                      const common::RoomProperties& expected, int expectedMax,
                      const common::RoomShape* shape) {
    return claimOf(
        connection_.command(scriptCall(mode, version, name, expected, expectedMax, shape)));
}

Claim RoomClaims::random(const std::string& version, const common::RoomProperties& expected,
                         int expectedMax) {
    return run("random", version, "", expected, expectedMax, nullptr);
}

Claim RoomClaims::randomOrCreate(const std::string& version, const common::RoomProperties& expected,
                                 const common::RoomShape& shape) {
    return run("randomOrCreate", version, "", expected, shape.maxPlayers, &shape);
}

Claim RoomClaims::create(const std::string& version, const common::RoomShape& shape) {
    return run("create", version, shape.name, {}, 0, &shape);
}

Claim RoomClaims::join(const std::string& version, const std::string& name) {
    return run("join", version, name, {}, 0, nullptr);
}

void RoomClaims::release(const std::string& version, const std::string& name) {
    run("release", version, name, {}, 0, nullptr);
}

RoomClaims::Refreshed RoomClaims::refresh(
    const std::vector<std::pair<std::string, std::string>>& ownedRooms) {
    std::vector<std::vector<std::string>> commands;
    // Whoever comes first after Redis started marks it; a new mark means a new Redis.
    commands.push_back({"SET", prefix_ + "boot", newBootMark(), "NX"});
    commands.push_back({"GET", prefix_ + "boot"});
    commands.push_back({"EXISTS", prefix_ + "alive:" + node_});
    commands.push_back(
        {"SET", prefix_ + "alive:" + node_, "1", "PX", std::to_string(nodeTtl.count())});
    for (const auto& [version, name] : ownedRooms) {
        commands.push_back({"PEXPIRE", prefix_ + "room:" + version + '\n' + name,
                            std::to_string(roomTtl.count())});
    }
    std::vector<redis::Reply> replies = connection_.pipeline(commands);
    Refreshed refreshed;
    refreshed.boot = replies[1].text;
    refreshed.wasAlive = replies[2].kind == redis::Reply::Kind::integer && replies[2].integer == 1;
    constexpr std::size_t firstRoom = 4;
    for (std::size_t i = 0; i < ownedRooms.size(); ++i) {
        const redis::Reply& reply = replies[firstRoom + i];
        if (reply.kind == redis::Reply::Kind::integer && reply.integer == 0) {
            refreshed.missing.push_back(ownedRooms[i]);
        }
    }
    return refreshed;
}

std::vector<std::string> RoomClaims::restore(const std::vector<RoomSnapshot>& rooms) {
    if (rooms.empty()) return {};
    std::vector<std::vector<std::string>> commands;
    for (const RoomSnapshot& room : rooms) {
        std::vector<std::string> args =
            scriptCall("restore", room.version, room.shape.name, {}, 0, &room.shape);
        args.push_back(std::to_string(room.count));
        args.push_back(room.closed ? "1" : "0");
        args.push_back(std::to_string(room.age));
        commands.push_back(std::move(args));
    }
    std::vector<std::string> taken;
    std::vector<redis::Reply> replies = connection_.pipeline(commands);
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        if (!claimOf(replies[i]).granted) taken.push_back(rooms[i].shape.name);
    }
    return taken;
}

std::vector<std::string> RoomClaims::deadNodes(const std::vector<std::string>& nodes) {
    std::vector<std::vector<std::string>> commands;
    for (const std::string& node : nodes) commands.push_back({"EXISTS", prefix_ + "alive:" + node});
    std::vector<redis::Reply> replies = connection_.pipeline(commands);
    std::vector<std::string> dead;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (replies[i].kind == redis::Reply::Kind::integer && replies[i].integer == 0) {
            dead.push_back(nodes[i]);
        }
    }
    return dead;
}

std::size_t RoomClaims::openRoomCount(const std::string& version,
                                      const common::RoomProperties& expected) {
    redis::Reply reply = connection_.command({"ZCARD", openKey(version, expected)});
    return reply.kind == redis::Reply::Kind::integer ? std::size_t(reply.integer) : 0;
}

}  // namespace rooms
