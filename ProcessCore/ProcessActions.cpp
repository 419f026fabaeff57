// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCore/ProcessActions.h"

#include "ProcessCore/ProcessReader.h"
#include "ProcessCore/ProtectionRule.h"

#include <cerrno>
#include <cstring>

namespace processcore {

std::string ProcessActionError::description() const {
    switch (kind_) {
    case Kind::rejected:
        return message_;
    case Kind::protected_:
        return "这个进程受保护，无法结束。";
    case Kind::changed:
        return "这个进程已退出或身份已变化，请刷新后重试。";
    }
    return message_;
}

namespace ProcessActions {

namespace {

bool sameProcess(const Reading& reading, const ProcessRow& row) {
    return reading.info.pid == row.id.pid && reading.info.startSeconds == row.id.startSeconds &&
           reading.info.startMicroseconds == row.id.startMicroseconds &&
           reading.rawPath == row.rawPath;
}

ProcessActionError signalFailure(int error) {
    return ProcessActionError::rejected(std::string("发送退出信号失败：") + std::strerror(error));
}

} // namespace

std::optional<ProcessActionError> verify(const platform::ProcessSource& source,
                                         const ProcessRow& row) {
    const auto reading = ProcessReader::read(source, row.id.pid);
    if (!reading || !sameProcess(*reading, row))
        return ProcessActionError::changed();
    if (!row.canEnd)
        return ProcessActionError::protectedProcess();
    if (!canEnd(reading->info, reading->rawPath, untouchable(source), source.currentUid()))
        return ProcessActionError::protectedProcess();
    return std::nullopt;
}

std::optional<ProcessActionError> signal(const platform::ProcessSource& source,
                                         const ProcessRow& row, bool force) {
    // The handle is taken first and checked afterwards: whatever the check finds is the
    // process the handle refers to, or the handle's process has ended and the signal
    // reaches nobody.
    auto opened = source.open(row.id.pid);
    if (!opened.handle && opened.error == ESRCH)
        return ProcessActionError::changed();
    if (auto failure = verify(source, row))
        return failure;
    // Without a handle there is no safe way to signal; a bare kill by pid could hit a
    // process that took the pid over.
    if (!opened.handle)
        return signalFailure(opened.error);
    const int error = opened.handle->send(force ? platform::ProcessSignal::kill
                                                : platform::ProcessSignal::terminate);
    if (error == 0)
        return std::nullopt;
    if (error == ESRCH)
        return ProcessActionError::changed();
    return signalFailure(error);
}

bool isAlive(const platform::ProcessSource& source, const ProcessRow& row) {
    const auto reading = ProcessReader::read(source, row.id.pid);
    return reading && sameProcess(*reading, row);
}

} // namespace ProcessActions

} // namespace processcore
