// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The journal's JSON records (MoveBatch with its FileIdentity and OrganizationItem
// objects) and the encodings of their values: times as seconds since 2001-01-01,
// batch ids as upper-case UUIDs, folders as percent-encoded file URLs.
//
// Keys are written in the order the records declare them; readers accept any order
// and ignore keys they do not know. Numbers are decoded exactly: a value that does not
// fit its field (a negative inode, 1.5 as a size) is an error, never narrowed.

#include "organizer-core/Expected.h"
#include "organizer-core/OrganizationModel.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// Decoding failures are PlatformErrors whose message says what is wrong; the caller
// puts the file's path in front.
Expected<FileIdentity> decodeIdentity(const boost::json::value& value);
Expected<OrganizationItem> decodeItem(const boost::json::value& value);
Expected<MoveBatch> decodeBatch(const boost::json::value& value);

// A batch as the compact JSON text of its journal file, and back. A batch of 10,000
// items is about 2 MB and is written twice per apply, so it is written straight to
// text rather than through a JSON value tree.
std::string writeBatch(const MoveBatch& batch);
Expected<MoveBatch> readBatch(std::string_view text);

// Compact JSON with each object's keys in insertion order.
std::string writeInOrder(const boost::json::value& value);

// "file:///home/me/My%20Desktop/" for the folder "/home/me/My Desktop". Every byte
// outside the characters a URL path may carry is percent-encoded, so a name that is
// not UTF-8 still makes a valid URL.
std::string folderURL(std::string_view absolutePath);
// The path of a "file://" URL (an empty or "localhost" host), without a folder's final
// slash; none for anything else, for a malformed escape and for an encoded zero byte.
std::optional<std::string> pathFromFileURL(std::string_view url);

// A fresh random (version 4) UUID in canonical upper-case text.
std::string newBatchId();
// `text` as a canonical upper-case UUID when it is a UUID in any case; else none.
std::optional<std::string> canonicalBatchId(std::string_view text);

} // namespace desktop
