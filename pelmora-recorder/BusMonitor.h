// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BusMonitor: the recorder's two connections to the session bus, through libdbus.
//
// The monitor connection is private: it asks the bus to make it a monitor with narrow
// rules and from then on only reads. A monitor that sends anything is disconnected by
// the bus, so its filter marks every message handled (libdbus would otherwise answer
// unknown method calls itself). Questions to the bus (who owns a name) go over a
// second, ordinary connection.

#include "pelmora-recorder/Recorder.h"

#include <string>

struct DBusConnection;

namespace pelmora {

class BusMonitor {
public:
    enum class Outcome { monitoring, noBus, refused };

    explicit BusMonitor(Recorder& recorder);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Connects, asks the owners of the watched names and becomes a monitor. On failure
    // error() says why in one line.
    Outcome start();
    const std::string& error() const { return error_; }

    // Reads and hands over messages for up to `timeoutMs`; false once the bus connection
    // is gone.
    bool runFor(int timeoutMs);
    // Hands over what has already arrived, without waiting.
    void drain();

private:
    void askOwners();

    Recorder& recorder_;
    DBusConnection* monitor_ = nullptr;
    std::string error_;
};

} // namespace pelmora
