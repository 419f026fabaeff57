// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FileTypes: which broad families of content a file-name extension stands for, as the
// system's type database knows them (image, movie, audio, disk image, text, PDF, office
// document, software package or installer).
//
// The answer depends only on the extension, which is given without its dot and already
// lower-cased ("png", "tar"); the caller handles the empty extension itself. An
// extension the database does not know belongs to no family. Nothing here fails and
// nothing touches the file system. Implementations are safe to call from several
// threads at once.

#include <string_view>

namespace platform {

struct TypeFamilies {
    bool image = false;
    bool movie = false;
    bool audio = false;
    bool diskImage = false;
    bool text = false;
    bool pdf = false;
    bool document = false;  // word processing, spreadsheets, presentations, e-books
    bool installer = false; // software packages and installers (.deb, .rpm, AppImage, …)
    bool operator==(const TypeFamilies&) const = default;
};

class FileTypes {
public:
    virtual ~FileTypes() = default;
    virtual TypeFamilies familiesOfExtension(std::string_view extension) const = 0;
};

} // namespace platform
