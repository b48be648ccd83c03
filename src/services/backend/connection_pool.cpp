/*
 * Opens every connection up front and lends them out as leases: borrow() waits for an idle one,
 * and the lease's destructor gives it back and wakes one waiter. Writers and readers each have
 * their own lock and idle list. Leases point into the pool, so the pool must outlive them.
 */
#include "services/backend/connection_pool.h"

#include <cassert>

namespace backend {

ConnectionPool::ConnectionPool(const Factory& open, unsigned writers, unsigned readers) {
    assert(writers > 0 && "a pool needs a connection that writes");
    for (unsigned i = 0; i < writers; ++i) writers_.connections.push_back(open());
    for (unsigned i = 0; i < readers; ++i) readers_.connections.push_back(open());
    for (auto* group : {&writers_, &readers_})
        for (auto& connection : group->connections) group->idle.push_back(connection.get());
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease::~Lease() {
    // A moved-from lease has a null group and returns nothing, so a connection never enters the
    // idle list twice.
    if (group_) group_->giveBack(connection_);
}

ConnectionPool::Lease ConnectionPool::Group::borrow() {
    std::unique_lock lock(mutex);
    returned.wait(lock, [this] { return !idle.empty(); });
    SqlConnection* connection = idle.back();
    idle.pop_back();
    return Lease(*this, *connection);
}

void ConnectionPool::Group::giveBack(SqlConnection* connection) {
    {
        std::lock_guard lock(mutex);
        idle.push_back(connection);
    }
    returned.notify_one();
}

ConnectionPool::Lease ConnectionPool::writer() {
    return writers_.borrow();
}

ConnectionPool::Lease ConnectionPool::reader() {
    return readers_.connections.empty() ? writers_.borrow() : readers_.borrow();
}

}  // namespace backend
