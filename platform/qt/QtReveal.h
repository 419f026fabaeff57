// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Revealing a file on behalf of a QObject: the workspace answers later, when the object
// that asked may be gone, and a missing workspace is a failure at once.

#include "platform/Workspace.h"

#include <QPointer>

#include <memory>
#include <string>

namespace platform {

// Shows `path` selected in the file manager; `failed(owner)` runs when it cannot be
// shown, and never once `owner` has been destroyed.
template <typename Owner, typename Failed>
void revealFor(Owner* owner, const std::shared_ptr<Workspace>& workspace, const std::string& path,
               Failed failed) {
    if (!workspace) {
        failed(owner);
        return;
    }
    workspace->revealInFileManager(path, [alive = QPointer<Owner>(owner), failed](bool shown) {
        if (alive && !shown)
            failed(alive.data());
    });
}

} // namespace platform
