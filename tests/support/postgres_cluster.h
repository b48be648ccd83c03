// A throwaway PostgreSQL cluster for tests and benchmarks: initdb --no-sync in a fresh
// temporary directory, the server on a unix socket in that directory and on a free
// 127.0.0.1 port, stopped and removed when the object goes. PostgreSQL refuses to run as
// root, so a root process runs it as "nobody". The server is the test process's child and
// is told to quit when that process dies, so a crashed test leaves no server behind.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kuzo::testing {

class PostgresCluster {
  public:
    // durable false: fsync off (tests); true: the server's own defaults (benchmarks).
    explicit PostgresCluster(bool durable = false) {
        binaries_ = findBinaries();
        directory_ = makeDirectory();
        runAndWait({binaries_ + "/initdb", "-D", (directory_ / "data").string(), "-U", "kuzo",
                    "--auth=trust", "--locale=C.UTF-8", "--encoding=UTF8", "--no-sync"},
                   directory_ / "initdb.log");
        std::filesystem::create_directories(directory_ / "socket");
        handOver(directory_ / "socket");
        port_ = freePort();
        std::vector<std::string> args = {binaries_ + "/postgres",
                                         "-D",
                                         (directory_ / "data").string(),
                                         "-p",
                                         std::to_string(port_),
                                         "-k",
                                         (directory_ / "socket").string(),
                                         "-c",
                                         "listen_addresses=127.0.0.1",
                                         "-c",
                                         "max_connections=300"};
        if (!durable)
            for (const char* setting : {"fsync=off", "full_page_writes=off"}) {
                args.push_back("-c");
                args.push_back(setting);
            }
        serverArgs_ = args;
        start();
    }

    ~PostgresCluster() {
        if (server_ > 0) {
            kill(server_, SIGQUIT);  // immediate shutdown: nothing here needs keeping
            waitpid(server_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // One cluster per process, started on first use and stopped at exit.
    static PostgresCluster& shared() {
        static PostgresCluster cluster;
        return cluster;
    }

    // Stops the server as an operator would (fast shutdown) and waits for it to exit; the
    // data and the port stay for start().
    void stop() {
        if (server_ <= 0) return;
        kill(server_, SIGINT);
        waitpid(server_, nullptr, 0);
        server_ = -1;
    }
    // Starts the server again on its data and port, once it accepts connections.
    void start() {
        if (server_ > 0) return;
        server_ = start(serverArgs_, directory_ / "server.log");
        waitUntilReady();
    }

    int port() const { return port_; }
    std::string socketDirectory() const { return (directory_ / "socket").string(); }
    // Over TCP on 127.0.0.1.
    std::string url(const std::string& database = "postgres") const {
        return "postgresql://kuzo@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }
    // Over the unix socket.
    std::string socketUrl(const std::string& database = "postgres") const {
        return "postgresql:///" + database + "?host=" + socketDirectory() +
               "&port=" + std::to_string(port_) + "&user=kuzo";
    }

    // A new empty database; answers its URL.
    std::string freshDatabase() {
        static std::atomic<int> counter{0};
        std::string name = "kuzo_" + std::to_string(counter++);
        execute("CREATE DATABASE " + name);
        return url(name);
    }

    // Runs SQL on the maintenance database; throws with the server's message on failure.
    void execute(const std::string& sql, const std::string& database = "postgres") const {
        PGconn* conn = PQconnectdb(url(database).c_str());
        std::string error;
        if (PQstatus(conn) != CONNECTION_OK) {
            error = PQerrorMessage(conn);
        } else {
            PGresult* result = PQexec(conn, sql.c_str());
            if (PQresultStatus(result) != PGRES_COMMAND_OK &&
                PQresultStatus(result) != PGRES_TUPLES_OK)
                error = PQresultErrorMessage(result);
            PQclear(result);
        }
        PQfinish(conn);
        if (!error.empty()) throw std::runtime_error("postgres test cluster: " + error);
    }

  private:
    static std::string findBinaries() {
        for (const char* version : {"15", "16", "17", "14"}) {
            std::string dir = std::string("/usr/lib/postgresql/") + version + "/bin";
            if (std::filesystem::exists(dir + "/initdb")) return dir;
        }
        throw std::runtime_error("no PostgreSQL server installed (scripts/install-deps)");
    }

    // Root hands the directory to "nobody", who runs the server.
    static bool asRoot() { return geteuid() == 0; }
    static passwd* nobody() {
        passwd* user = getpwnam("nobody");
        if (!user) throw std::runtime_error("no user nobody to run PostgreSQL as");
        return user;
    }
    void handOver(const std::filesystem::path& path) const {
        if (!asRoot()) return;
        passwd* user = nobody();
        if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + path.string() + " to nobody");
    }

    std::filesystem::path makeDirectory() const {
        std::string pattern = (std::filesystem::temp_directory_path() / "kuzo-pg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
        std::filesystem::path dir(pattern);
        handOver(dir);
        return dir;
    }

    // A child running `args` as the server's user, its output in `log`; it gets SIGQUIT
    // when this process dies.
    pid_t start(const std::vector<std::string>& args, const std::filesystem::path& log) const {
        uid_t uid = 0;
        gid_t gid = 0;
        if (asRoot()) {
            uid = nobody()->pw_uid;
            gid = nobody()->pw_gid;
        }
        pid_t parent = getpid();
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) throw std::runtime_error("cannot write " + log.string());
        if (asRoot() && fchown(out, uid, gid) != 0) {
            close(out);
            throw std::runtime_error("cannot hand " + log.string() + " to nobody");
        }
        pid_t child = fork();
        if (child == 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            if (asRoot() && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(126);
            // After the user change, which clears it.
            prctl(PR_SET_PDEATHSIG, SIGQUIT);
            if (getppid() != parent) _exit(125);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out);
        if (child < 0) throw std::runtime_error("cannot start " + args[0]);
        return child;
    }

    void runAndWait(const std::vector<std::string>& args, const std::filesystem::path& log) const {
        pid_t child = start(args, log);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(args[0] + " failed: " + readAll(log));
    }

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static int freePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(fd);
            throw std::runtime_error("no free port");
        }
        close(fd);
        return ntohs(address.sin_port);
    }

    // The server answers pings once it accepts connections (as pg_ctl -w waits for it).
    void waitUntilReady() const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string ping = url() + "?connect_timeout=2";
        while (PQping(ping.c_str()) != PQPING_OK) {
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_)
                throw std::runtime_error("postgres exited: " + readAll(directory_ / "server.log"));
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("postgres not ready: " +
                                         readAll(directory_ / "server.log"));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string binaries_;
    std::vector<std::string> serverArgs_;
    std::filesystem::path directory_;
    int port_ = 0;
    pid_t server_ = -1;
};

}  // namespace kuzo::testing
