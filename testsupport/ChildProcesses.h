// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Child processes that a test starts and talks to over two pipes: the test writes
// one-byte commands, the child answers with lines. A child still running when its
// object goes away is killed and reaped.

#include "platform/UniqueFd.h"
#include "testsupport/ChildProcess.h"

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
        auto down = platform::makePipe();
        auto up = platform::makePipe();
        if (!down || !up)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // A test that crashes must not leave its children behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            _exit(body(down->read.get(), up->write.get()));
        }
        commands_ = std::move(down->write);
        answers_ = std::move(up->read);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool send(char command) const { return ::write(commands_.get(), &command, 1) == 1; }
    // One line from the child, or std::nullopt after `timeout`.
    std::optional<std::string>
    readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return testsupport::readLine(answers_.get(), timeout);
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
    platform::UniqueFd commands_;
    platform::UniqueFd answers_;
    std::optional<int> status_;
};

// Writes a line to `fd` from the child.
inline void answer(int fd, const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto n = ::write(fd, text.data(), text.size());
}

} // namespace processcore::testing
