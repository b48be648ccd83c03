// A few open connections shared by the serving threads. Writers and readers are kept apart:
// SQLite allows one writer at a time (WAL readers never wait for it), so it gets one
// writer and several readers; PostgreSQL writes concurrently, so all its connections are
// writers and reads borrow any of them.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "services/backend/sql_connection.h"

namespace backend {

class ConnectionPool {
    struct Group;

  public:
    using Factory = std::function<std::unique_ptr<SqlConnection>()>;
    // readers == 0: reads use the writers.
    ConnectionPool(const Factory& open, unsigned writers, unsigned readers);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A connection borrowed until the lease ends; waits while all are in use.
    class Lease {
      public:
        Lease(Group& group, SqlConnection& connection) : group_(&group), connection_(&connection) {}
        Lease(Lease&& other) noexcept
            : group_(std::exchange(other.group_, nullptr)), connection_(other.connection_) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        SqlConnection& operator*() const { return *connection_; }
        SqlConnection* operator->() const { return connection_; }

      private:
        Group* group_;
        SqlConnection* connection_;
    };

    Lease writer();
    Lease reader();

  private:
    struct Group {
        std::vector<std::unique_ptr<SqlConnection>> connections;
        std::vector<SqlConnection*> idle;
        std::mutex mutex;
        std::condition_variable returned;
        Lease borrow();
        void giveBack(SqlConnection* connection);
    };
    Group writers_;
    Group readers_;
};

}  // namespace backend
