#pragma once
// Child processes that a test starts and talks to over two pipes: the test writes
// one-byte commands, the child answers with lines. A child still running when its
// object goes away is killed and reaped.

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace processcore::testing {

class Child {
public:
    // `body(commands, answers)` runs in the child; the child exits with its result.
    explicit Child(const std::function<int(int commands, int answers)>& body) {
        int down[2], up[2];
        if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes must not leave its children behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(down[1]);
            ::close(up[0]);
            _exit(body(down[0], up[1]));
        }
        ::close(down[0]);
        ::close(up[1]);
        commands_ = down[1];
        answers_ = up[0];
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (commands_ >= 0)
            ::close(commands_);
        if (answers_ >= 0)
            ::close(answers_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool send(char command) const { return ::write(commands_, &command, 1) == 1; }
    // One line from the child, or std::nullopt after `timeout`.
    std::optional<std::string>
    readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{answers_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char c;
            if (::read(answers_, &c, 1) != 1)
                return std::nullopt;
            if (c == '\n')
                return line;
            line += c;
        }
    }
    // Waits for the child to end and reaps it; its wait status.
    int wait() {
        if (!status_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
        return *status_;
    }
    // Whether the child has not ended (a zombie counts as ended).
    bool running() {
        if (status_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
    std::optional<int> status_;
};

// Writes a line to `fd` from the child.
inline void answer(int fd, const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto n = ::write(fd, text.data(), text.size());
}

} // namespace processcore::testing
