// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pelmora/PelmoraCLIAndAppEntry.h"
#include "packaging/ProgramIdentity.h"

int main(int argc, char** argv) {
    // Before any application object: the tray and the window find the icon through it.
    kestrum::setProgramIdentity("pelmora");
    return pelmora::PelmoraCLIAndAppEntry::main(argc, argv);
}
