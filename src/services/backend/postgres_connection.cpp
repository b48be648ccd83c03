/*
 * Runs SQL over libpq and turns its text results into SqlResult. run(), script() and runAll()
 * first reopen a lost connection; run() and runAll() then find or create a prepared statement,
 * encode the values with Parameters and decode the answers with rowsOf(). statements_ mirrors what
 * the current server session holds, so it is emptied when the session is replaced. Nothing here
 * locks, so a connection is for one thread at a time.
 */
#include "services/backend/postgres_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace backend {

namespace {

// Column types by their built-in OIDs (pg_type.dat): fixed for every server version.
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string errorOf(pg_conn* conn) {
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

void check(pg_conn* conn, const Result& result, const char* what) {
    // A null result means libpq could not produce one, for example when out of memory. It counts
    // as fatal, and the text then comes from the connection.
    ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    std::string message = result ? PQresultErrorMessage(result.get()) : errorOf(conn);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw std::runtime_error(std::string("postgresql ") + what + ": " + message);
}

// A null value becomes an empty text here; Parameters tells it from an empty string by sending a
// null pointer instead.
std::string textOf(const SqlValue& value) {
    if (auto* number = std::get_if<long long>(&value)) return std::to_string(*number);
    if (auto* real = std::get_if<double>(&value)) {
        // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters,
        // so 32 are enough.
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, *real).ptr;  // shortest exact
        return std::string(buffer, end);
    }
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    return {};
}

SqlValue valueOf(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return std::monostate{};
    const char* text = PQgetvalue(result, row, column);
    size_t length = static_cast<size_t>(PQgetlength(result, row, column));
    switch (PQftype(result, column)) {
        case kInt8:
        case kInt2:
        case kInt4:
        case kOid: {
            long long number = 0;
            std::from_chars(text, text + length, number);
            return number;
        }
        case kFloat4:
        case kFloat8:
        // Exact numerics become doubles as well, so digits beyond a double's precision are rounded
        // away. PostgreSQL's SUM over a bigint column arrives this way.
        case kNumeric:
            return std::strtod(text, nullptr);
        default:
            return std::string(text, length);
    }
}

SqlResult rowsOf(const PGresult* result) {
    SqlResult out;
    int rows = PQntuples(result), columns = PQnfields(result);
    out.rows.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        SqlRow row;
        row.values.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) row.values.push_back(valueOf(result, r, c));
        out.rows.push_back(std::move(row));
    }
    const char* changed = PQcmdTuples(const_cast<PGresult*>(result));
    // The count is an empty text for a command that has none, such as SET, and gives 0. For a
    // SELECT it is the number of rows returned.
    out.changed = changed && *changed ? std::atoll(changed) : 0;
    return out;
}

// The texts and their pointers, alive for the call that sends them.
struct Parameters {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    explicit Parameters(std::span<const SqlValue> params) {
        texts.reserve(params.size());
        for (const SqlValue& value : params) texts.push_back(textOf(value));
        // Pointers are taken from the finished vector: a short string holds its characters inside
        // itself, so moving it would leave an earlier pointer dangling.
        for (size_t i = 0; i < params.size(); ++i)
            pointers.push_back(
                std::holds_alternative<std::monostate>(params[i]) ? nullptr : texts[i].c_str());
    }
};

}  // namespace

PostgresConnection::PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // The message names host and reason; the connection string (it may hold a
        // password) is not repeated.
        std::string message = conn_ ? errorOf(conn_) : "out of memory";
        // A failed connect still leaves an object to free, and the destructor does not run when a
        // constructor throws. The message was copied out first because its text belongs to the
        // connection. PQfinish accepts null.
        PQfinish(conn_);
        throw std::runtime_error("cannot connect to PostgreSQL: " + message);
    }
    script("SET client_min_messages = warning");
}

PostgresConnection::~PostgresConnection() {
    PQfinish(conn_);
}

// A server restart or a dropped connection costs the call that finds it, not the process.
void PostgresConnection::reconnectIfLost() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    PQreset(conn_);
    // Prepared statements belong to the server session, so the old names mean nothing after a
    // reset.
    statements_.clear();
    if (PQstatus(conn_) != CONNECTION_OK)
        throw std::runtime_error("PostgreSQL connection lost: " + errorOf(conn_));
}

const std::string& PostgresConnection::prepared(std::string_view sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    // The first statement is k0, the next k1. Names stay unique because entries are added one at a
    // time and removed only all together; a failed prepare adds no entry, so its name is used
    // again.
    std::string name = "k" + std::to_string(statements_.size());
    Result result(PQprepare(conn_, name.c_str(), toPostgresParameters(sql).c_str(), 0, nullptr));
    check(conn_, result, "prepare");
    return statements_.emplace(std::string(sql), std::move(name)).first->second;
}

SqlResult PostgresConnection::run(std::string_view sql, std::span<const SqlValue> params) {
    reconnectIfLost();
    const std::string& name = prepared(sql);
    Parameters values(params);
    Result result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                                 values.pointers.data(), nullptr, nullptr, 0));
    check(conn_, result, "query");
    return rowsOf(result.get());
}

void PostgresConnection::script(std::string_view sql) {
    reconnectIfLost();
    Result result(PQexec(conn_, std::string(sql).c_str()));
    check(conn_, result, "script");
}

std::vector<SqlResult> PostgresConnection::runAll(std::span<const SqlCall> calls) {
    reconnectIfLost();
    std::vector<const std::string*> names;
    // Everything is prepared before pipeline mode, which does not allow the blocking PQprepare.
    // The collected pointers survive later insertions because std::map does not move its entries.
    for (const SqlCall& call : calls) names.push_back(&prepared(call.sql));
    if (!PQenterPipelineMode(conn_)) throw std::runtime_error("postgresql: no pipeline mode");
    std::vector<Parameters> values;
    values.reserve(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        values.emplace_back(calls[i].params);
        if (!PQsendQueryPrepared(conn_, names[i]->c_str(), static_cast<int>(calls[i].params.size()),
                                 values.back().pointers.data(), nullptr, nullptr, 0)) {
            PQexitPipelineMode(conn_);
            throw std::runtime_error("postgresql send: " + errorOf(conn_));
        }
    }
    if (!PQpipelineSync(conn_)) {
        PQexitPipelineMode(conn_);
        throw std::runtime_error("postgresql sync: " + errorOf(conn_));
    }
    std::vector<SqlResult> out;
    std::string failure;
    // Each query's results end with a null; the sync's own result closes the pipeline.
    for (;;) {
        Result result(PQgetResult(conn_));
        if (!result) {
            // On a dead connection the sync may never arrive, and without this test the loop could
            // spin on nulls.
            if (PQstatus(conn_) != CONNECTION_OK) break;
            continue;
        }
        ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC) break;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            out.push_back(rowsOf(result.get()));
        } else if (failure.empty()) {
            // After one query fails, the server skips the rest up to the sync and reports them as
            // aborted. Keeping only the first failure preserves the real cause.
            failure = status == PGRES_PIPELINE_ABORTED ? "pipeline aborted"
                                                       : PQresultErrorMessage(result.get());
        }
        if (PQstatus(conn_) != CONNECTION_OK) break;
    }
    PQexitPipelineMode(conn_);
    if (!failure.empty()) throw std::runtime_error("postgresql pipeline: " + failure);
    // Catches a connection that broke without an error result: 3 answers to 5 calls throw instead
    // of returning a short list that no longer matches the calls.
    if (out.size() != calls.size()) throw std::runtime_error("postgresql pipeline: lost answers");
    return out;
}

std::vector<std::string> PostgresConnection::notifications(int timeoutMillis) {
    auto drain = [this] {
        std::vector<std::string> payloads;
        if (!PQconsumeInput(conn_)) throw std::runtime_error("postgresql: " + errorOf(conn_));
        while (PGnotify* notify = PQnotifies(conn_)) {
            payloads.emplace_back(notify->extra);
            PQfreemem(notify);
        }
        return payloads;
    };
    // Notifications may already have been read in along with an earlier query's answer. The socket
    // would then be quiet, and polling first could wait out the timeout with them in hand.
    auto payloads = drain();
    if (!payloads.empty()) return payloads;
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    if (socket.fd < 0) throw std::runtime_error("postgresql: connection lost");
    // A timeout or an interrupted poll gives an empty list, and so can a wakeup for input that
    // holds no notification. A negative timeout waits without limit.
    if (::poll(&socket, 1, timeoutMillis) > 0) return drain();
    return {};
}

}  // namespace backend
