// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FileTypes on Linux: the freedesktop shared MIME database through QMimeDatabase.
//
// An extension's type is the database's first match for a file named "x.<extension>";
// its families come from the type's inheritance (QMimeType::inherits and its
// ancestors), so "text/markdown" is text because it inherits "text/plain". Each
// extension is looked up once; later answers come from a cache.

#include "platform/FileTypes.h"

#include <memory>

namespace platform {

class LinuxFileTypes final : public FileTypes {
public:
    LinuxFileTypes();
    ~LinuxFileTypes() override;
    TypeFamilies familiesOfExtension(std::string_view extension) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
