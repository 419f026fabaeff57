// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One instance of a program per user session: the first start claims the session's
// instance; a later start asks the running one to show itself and then ends.

#include <functional>

namespace platform {

class SingleInstance {
public:
    enum class Claim {
        First,            // this process is the instance; onActivate runs on later starts
        OtherActivated,   // another process is the instance and was asked to show itself
        OtherUnreachable, // another process holds the instance but did not answer
        Unavailable,      // neither way of claiming works here; run without the guarantee
    };

    virtual ~SingleInstance() = default;
    // Claims the instance once. `onActivate` runs on the thread that claimed (the GUI
    // thread, with its event loop running), each time a later start asks, for as long as
    // this object lives.
    virtual Claim claim(std::function<void()> onActivate) = 0;
};

} // namespace platform
